// Files and space on the drives: opening, status, removal, free space, and
// the DOS comparison of names.
#include <errno.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>

#include "platform/dos.h"
#include "platform/dos_drives.h"
#include "platform/dos_paths.h"
#include "platform/dos_search.h"
#include "platform/dos_search_cache.h"
#include "platform/hostfs.h"

namespace dos {

int getdiskfree(diskfree_t *df) {
  init_default();
  settle_cwd(g_current);
  df->total_bytes = 0;
  df->avail_bytes = 0;
  const Drive &dr = g_drives[g_current];
  struct statvfs v;
  if (::statvfs(join(dr.root, dr.cwd).c_str(), &v) != 0) return -1;
  uint64_t unit = v.f_frsize ? v.f_frsize : v.f_bsize;
  df->total_bytes = static_cast<uint64_t>(v.f_blocks) * unit;
  df->avail_bytes = static_cast<uint64_t>(v.f_bavail) * unit;
  return 0;
}

FILE *fopen(const char *path, const char *mode) {
  forget_last_search();
  std::string host;
  if (host_path(path, &host) != 0) {
    errno = ENOENT;
    return nullptr;
  }
  // Only regular files are streams here: a directory, device or FIFO (which
  // would block an open) is refused, as DOS never opens such entries either.
  struct ::stat st;
  if (::stat(host.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
      return nullptr;
    }
  } else if (::lstat(host.c_str(), &st) == 0) {
    // A link to nothing: creating the file would put it wherever the link
    // points, outside the directory the name was given in.
    errno = ENOENT;
    return nullptr;
  }
  return ::fopen(host.c_str(), mode);
}

namespace {

int64_t nanoseconds(const struct timespec &t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The fields every status has, whatever way it was asked for.
void fill_status(const struct ::stat &st, stat_t *out) {
  out->st_size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  out->st_mtime_ns = nanoseconds(st.st_mtim);
  out->st_ctime_ns = nanoseconds(st.st_ctim);
  out->st_dev = static_cast<uint64_t>(st.st_dev);
  out->st_ino = static_cast<uint64_t>(st.st_ino);
}

}  // namespace

int fstat(FILE *f, stat_t *out) {
  struct ::stat st;
  if (f == nullptr || ::fstat(fileno(f), &st) != 0) return -1;
  fill_status(st, out);
  out->st_attrib = S_ISREG(st.st_mode) ? FA_ARCH : FA_SYSTEM;
  return 0;
}

int stat(const char *path, stat_t *out) {
  std::string host;
  if (host_path(path, &host) != 0) return -1;
  struct ::stat st;
  if (::stat(host.c_str(), &st) != 0) return -1;
  const char *slash = strrchr(host.c_str(), '/');
  std::string name = slash ? slash + 1 : host;
  fill_status(st, out);
  bool w = ::access(host.c_str(), W_OK) == 0;
  out->st_attrib = attributes(w, name.empty() ? std::string("/") : name, &st, true);
  return 0;
}

int host_status(const char *host, stat_t *out) {
  struct ::stat st;
  if (::stat(host, &st) != 0) return -1;
  fill_status(st, out);
  out->st_attrib = 0;
  return 0;
}

int remove(const char *path) {
  forget_last_search();
  // As on DOS, "." and ".." name no entry that can be removed: resolved, they
  // would be the current directory or its parent.
  if (path == nullptr) return -1;
  const char *last = last_part(path);
  if (*last == '\0' || strcmp(last, ".") == 0 || strcmp(last, "..") == 0) return -1;
  int d;
  std::vector<std::string> parts;
  if (!resolve(path, &d, &parts) || parts.empty()) return -1;  // never a root
  std::string host = join(g_drives[d].root, parts);
  struct ::stat st;
  if (::lstat(host.c_str(), &st) != 0) return -1;
  // A link is removed itself, never what it points to.
  if (S_ISDIR(st.st_mode)) return ::rmdir(host.c_str()) == 0 ? 0 : -1;
  return ::unlink(host.c_str()) == 0 ? 0 : -1;
}

int entry_at(const char *path) {
  std::string host;
  struct ::stat st;
  if (path == nullptr || host_path(path, &host) != 0 || ::lstat(host.c_str(), &st) != 0)
    return ENTRY_NONE;
  if (S_ISDIR(st.st_mode)) return ENTRY_DIR;
  if (S_ISLNK(st.st_mode) && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return ENTRY_DIR;
  return ENTRY_OTHER;
}

int rename(const char *from, const char *to) {
  forget_last_search();
  std::string a, b;
  if (from == nullptr || to == nullptr || host_path(from, &a) != 0 || host_path(to, &b) != 0)
    return -1;
  struct ::stat st;
  if (::lstat(b.c_str(), &st) == 0) return -1;  // DOS never renames over a file
  return ::rename(a.c_str(), b.c_str()) == 0 ? 0 : -1;
}

int create_held(const char *path) {
  forget_last_search();
  std::string host;
  if (path == nullptr || host_path(path, &host) != 0) {
    errno = ENOENT;
    return -1;
  }
  return host_create_held(host.c_str(), 0666);
}

void close_held(int fd) {
  host_close_held(fd);
}

int remove_unheld(const char *path) {
  forget_last_search();
  std::string host;
  if (path == nullptr || host_path(path, &host) != 0) return -1;
  return host_remove_unheld(host.c_str());
}

int stricmp(const char *a, const char *b) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
  const unsigned char *q = reinterpret_cast<const unsigned char *>(b);
  for (;; p++, q++) {
    int x = (*p >= 'A' && *p <= 'Z') ? *p | 0x20 : *p;
    int y = (*q >= 'A' && *q <= 'Z') ? *q | 0x20 : *q;
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
}

}  // namespace dos
