// The disk panel: the current directory of the current drive, directories
// first, each group sorted by name without regard to letter case.
#pragma once

#include <cstdint>

constexpr int HD_ROWS = 1024;

/// Name pattern of both directory searches.
constexpr const char *filemask = "*.*";
/// Attribute mask of the file search: archive, hidden, read-only.
constexpr int FILE_SEARCH = 0x23;
/// Attribute mask of the directory search: directory, hidden, read-only.
constexpr int DIR_SEARCH = 0x13;

extern char hd_name[HD_ROWS][128];
extern unsigned long hd_size[HD_ROWS];
extern char dir[HD_ROWS];
extern signed char hd_choosen[HD_ROWS];
extern signed char hd_scroll[HD_ROWS];
extern int hd_n_files;
extern int hd_n_dir;
extern int hd_total;  // KB, held at INT_MAX for drives larger than that
extern int hd_used;
extern int hd_remaining;
extern uint64_t hd_total_kb;  // the same figures in full, as the screen shows them
extern uint64_t hd_used_kb;
extern uint64_t hd_remaining_kb;

/// Rows that hold data: min(hd_n_files, HD_ROWS), never negative.
int hd_rows();
/// Sets the six drive space figures from a drive's total and free bytes.
void set_hd_space(uint64_t total_bytes, uint64_t avail_bytes);
/// Sets the drive space figures for the current drive (all 0 when it cannot be asked).
void get_diskfree();
/// Rebuilds the table and the space figures from the current directory.
void get_diskfiles();
/// Inserts one entry at its sorted place; ends the program (29) when the table is full.
void add_to_hd_list(const char *a, unsigned long asize, char adir);
/// Puts the entry into row `here`, moving the rows from `here` on down by one.
void insert(int here, const char *a, unsigned long asize, char adir);
/// Enters `direc` and rebuilds; after ".." the cursor goes to the directory left.
void changedir(const char *direc);
/// Bytes of the marked rows (held at INT_MAX), -1 when none is marked.
int hd_selection_size();
/// Number of marked rows.
int hd_selection_n();
