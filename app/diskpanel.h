// The disk panel: the current directory of the current drive, directories
// first, each group sorted by name without regard to letter case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"

/// A row's name holds at most this many bytes, the longest name a Linux file
/// system keeps; a longer one is not listed.
constexpr int HD_NAME_MAX = 255;

/// The rows' names, kept in one pool: hd_name[i] is row i's name, "" past
/// the last row.
class HdNames {
 public:
  const char *operator[](int i) const {
    return i >= 0 && static_cast<size_t>(i) < at_.size() ? pool_.data() + at_[i] : "";
  }
  /// Adds `n` as the last row's name.
  void push(const char *n);
  void clear();
  /// Puts the rows in the order `order` gives (row i takes old row order[i]).
  void reorder(const std::vector<uint32_t> &order);

 private:
  std::vector<char> pool_;
  std::vector<size_t> at_;
};

/// The panel's order of two names as the PC holds them (UTF-8): the
/// locale's (strcoll), or where that orders bytes, the bytes with A-Z folded.
/// < 0, 0 or > 0.
int hd_name_compare(const char *a, const char *b);

/// Name pattern of both directory searches.
constexpr const char *filemask = "*.*";
/// Attribute mask of the file search: archive, hidden, read-only.
constexpr int FILE_SEARCH = 0x23;
/// Attribute mask of the directory search: directory, hidden, read-only.
constexpr int DIR_SEARCH = 0x13;

// The table: one entry per row, every entry of the directory. Only the
// functions below add or remove rows; marks and scroll states may be set.
extern HdNames hd_name;
// Each row's name as the PC holds it (UTF-8; "" where it is hd_name as it
// stands): what a terminal that shows UTF-8 shows, and what the rows sort by.
extern HdNames hd_host_name;
extern std::vector<uint64_t> hd_size;
extern std::vector<char> dir;
extern std::vector<signed char> hd_choosen;
extern std::vector<signed char> hd_scroll;
extern int hd_n_files;
extern int hd_n_dir;
extern int hd_total;  // KB, held at INT_MAX for drives larger than that
extern int hd_used;
extern int hd_remaining;
extern uint64_t hd_total_kb;  // the same figures in full, as the screen shows them
extern uint64_t hd_used_kb;
extern uint64_t hd_remaining_kb;
// The DOS path of the directory the rows were read from (get_diskfiles):
// the rows stand for its files even once it is gone, never for those of the
// directory the drive falls back to.
extern char hd_dir[dos::MAXPATH];
// Counts the table's changes (rows added, removed or put in another order),
// so that what is kept per row elsewhere knows when it is stale.
extern unsigned hd_generation;

/// Rows that hold data: hd_n_files, never negative nor past the table.
int hd_rows();
/// Empties the table (both counts 0).
void hd_clear();
/// Adds a row at the end of the table, unmarked and unscrolled; `host` is
/// the name as the PC holds it when it differs from `name` (nullptr: none).
void hd_append(const char *name, uint64_t size, char is_dir, const char *host = nullptr);
/// Row `i`'s name in UTF-8, as the PC holds it (a name that is not UTF-8 on
/// the PC: its CP437 listing read as CP437).
std::string hd_shown_name(int i);
/// Sorts the rows: directories first, each group by the names as the PC
/// holds them, in the order of the user's locale (strcoll); where that
/// order is the bytes' own (the C and C.UTF-8 locales), with A-Z folded. Of
/// two names equal under that order the one added later comes first.
void hd_sort();
/// Sets the six drive space figures from a drive's total and free bytes.
void set_hd_space(uint64_t total_bytes, uint64_t avail_bytes);
/// Sets the drive space figures for the current drive (all 0 when it cannot be asked).
void get_diskfree();
/// Rebuilds the table and the space figures from the current directory: 1,
/// or 0 with the system's reason in `why` (may be null) when it cannot be
/// read (the table is then empty).
int get_diskfiles(char *why = nullptr, size_t n = 0);
/// The directory the table was last read from, as getwd gives it ("" before
/// the first read, or when it could not be told).
const char *hd_listed_dir();
/// Enters `direc` and rebuilds; after ".." the cursor goes to the directory
/// left. A folder that cannot be entered or read is said in a box, and the
/// panel stays where it was.
void changedir(const char *direc);
/// The songs of a folder with its subfolders, as F5 would take them.
struct HdFolderSongs {
  int songs = 0;
  uint64_t bytes = 0;  // their files' sizes on the PC
};
/// The songs of the folder in row `row` (none for a file, "..", or a folder
/// that cannot be read), read once for each listing of the table.
HdFolderSongs hd_folder_songs(int row);
/// The DOS path of row `row`'s entry in the directory the rows were read
/// from (hd_dir), into `out` (`n` bytes): 1, or 0 when it does not fit.
int hd_row_path(int row, char *out, size_t n);
/// Whether row `row` can be marked: a file, or a folder other than "..".
bool hd_markable(int row);
/// Bytes of the marked rows (held at INT_MAX), -1 when none is marked.
int hd_selection_size();
/// Number of marked rows.
int hd_selection_n();
