// DOS file, drive and directory services on the Linux file system.
//
// Drives: C: is the host root "/"; D: onwards are the real mounted file
// systems under /media, /mnt and /run/media, in order of mount point. Each
// drive keeps its own current directory (initially its root). Paths are DOS
// paths: an optional leading "x:", "/" or "\" as separators, relative names,
// ".." (which stays at a drive root). Only a leading letter and colon is a
// drive; a colon anywhere else is part of a name.
//
// Names: the application sees CP437 bytes; the host uses UTF-8. A host name
// with a character that has no CP437 form is listed with "?" in its place and
// the host name behind it is remembered, so the listed name still opens,
// copies and deletes. A name that is not valid UTF-8 is passed through.
//
// These functions live in namespace dos so that they never collide with the C
// library's functions of the same names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace dos {

// Attribute bits of a directory entry.
constexpr int FA_RDONLY = 0x01;  // the user may not write it
constexpr int FA_HIDDEN = 0x02;  // name begins with "."
constexpr int FA_SYSTEM = 0x04;  // neither regular file nor directory
constexpr int FA_LABEL = 0x08;
constexpr int FA_DIREC = 0x10;
constexpr int FA_ARCH = 0x20;  // regular file

constexpr int MAXPATH = 512;

/// Current drive, 0 = A:.
int getdisk();
/// Makes drive `d` current when it exists; otherwise nothing changes.
void setdisk(int d);
/// Current directory of the current drive as "c:/home/ann/music" (lower-case
/// letter, forward slashes), at most `n` bytes with the terminator. Returns buf.
char *getwd(char *buf, size_t n = MAXPATH);
/// Changes the current directory of the drive named in `path` (or the current
/// one); with a drive letter alone ("d:") nothing changes. 0 on success, -1
/// with errno.
int chdir(const char *path);

/// One directory search in progress.
struct ffblk {
  char ff_name[256];  // CP437
  unsigned char ff_attrib;
  uint64_t ff_fsize;
  std::shared_ptr<void> ff_state;  // the search's own data
};
/// Starts a search in the directory part of `pattern` ("*.*" = everything in
/// the current directory); `attrib` is the DOS mask: an entry is returned when
/// each of its hidden, system and directory bits that is set is also in the
/// mask. Symbolic links are followed. 0 when an entry was found, -1
/// otherwise: errno 0 when the directory was read and held no such entry,
/// else why it could not be read.
int findfirst(const char *pattern, ffblk *f, int attrib);
/// The next entry of the search: 0, or -1 at the end.
int findnext(ffblk *f);

struct diskfree_t {
  uint64_t total_bytes;
  uint64_t avail_bytes;
};
/// Space of the current drive's current directory (statvfs). 0 on success.
int getdiskfree(diskfree_t *d);

/// fopen on a DOS path.
FILE *fopen(const char *path, const char *mode);
using ::fclose;
using ::fread;
using ::fseek;
using ::fwrite;
using ::rewind;

struct stat_t {
  int64_t st_size;
  int st_attrib;        // FA_* bits, as a search would give them
  int64_t st_mtime_ns;  // last modification, nanoseconds since 1970
  int64_t st_ctime_ns;  // last status change (every write moves it too)
  uint64_t st_dev;      // the file system holding it ...
  uint64_t st_ino;      // ... and the file there: together, which file it is
};
/// Status of the file at a DOS path (symbolic links followed). 0 on success.
int stat(const char *path, stat_t *st);
/// Status of the host file at `host` (symbolic links followed) without its
/// attributes (st_attrib 0): one system call, for what tells whether a file
/// changed. 0 on success.
int host_status(const char *host, stat_t *st);
/// Status of the file open as `f` (its attributes: FA_ARCH for a regular
/// file, else FA_SYSTEM). 0 on success.
int fstat(FILE *f, stat_t *st);
/// What stands at a DOS path: ENTRY_NONE; ENTRY_DIR for a directory or a
/// link to one; ENTRY_OTHER for anything else (a file, a FIFO, a device, a
/// link, dangling or not).
enum { ENTRY_NONE = 0, ENTRY_DIR = 1, ENTRY_OTHER = 2 };
int entry_at(const char *path);
/// Deletes a file (also read-only or hidden) or an empty directory. 0 on success.
int remove(const char *path);
/// Renames the file `from` to `to` (both DOS paths; `to` must not exist, as on
/// DOS). 0 on success.
int rename(const char *from, const char *to);

/// host_create_held, host_close_held and host_remove_unheld (platform/hostfs.h)
/// on a DOS path; the file is made as fopen makes one (0666 less the umask).
int create_held(const char *path);
void close_held(int fd);
int remove_unheld(const char *path);

/// Compares after folding A..Z only; other bytes compare by value.
int stricmp(const char *a, const char *b);
/// The name a DOS path ends in: what follows its last "\" or "/", or its
/// drive ("d:"). A colon elsewhere is part of a name, as the files see it.
const char *last_part(const char *path);

/// The host path a DOS path stands for (UTF-8, absolute). 0 on success, -1
/// when the path has no host form (no such drive).
int host_path(const char *dos_path, std::string *out);
/// The DOS path of the absolute host path `host` ("c:/home/ann/a.mp3"): the
/// drive whose root holds it, then each part as a listing shows it (CP437,
/// "?" for what has no CP437 form, the host name remembered behind it), so
/// the path opens that host file. 0 on success, -1 when there is no such
/// file or no drive holds it.
int dos_path(const char *host, std::string *out);

// ---- set-up ----
struct DriveSpec {
  char letter;       // 'C' .. 'Z'
  std::string root;  // host directory that is the drive's root
};
/// Drives from the host: C: = "/", then the mounted file systems.
std::vector<DriveSpec> host_drives();
/// Replaces the drive table (tests map drives to temporary directories); every
/// drive's current directory becomes its root and the first drive is current.
void set_drives(const std::vector<DriveSpec> &drives);
/// Tests: every search of the host directory `host_dir` fails from now on
/// as one of a directory that cannot be opened, with errno `err`; "" ends it.
void fail_searches_in(const std::string &host_dir, int err);
/// Makes current the drive holding the host directory `host_dir`, with that
/// directory as its current one (start-up: the process's working directory).
int enter_host_dir(const char *host_dir);

}  // namespace dos
