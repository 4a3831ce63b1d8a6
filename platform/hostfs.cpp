// Host path and terminal queries for the command line.
#include "platform/hostfs.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// Answers questions about host paths and terminals through single POSIX calls, turning each
// outcome into a plain return value; only path resolution passes the system's error text back.
int host_realpath(const char *path, std::string *out, char *why, size_t n) {
  char buf[PATH_MAX];
  if (::realpath(path, buf) == nullptr) {
    snprintf(why, n, "%s: %s", path, strerror(errno));
    return 0;
  }
  *out = buf;
  return 1;
}

int host_is_dir(const char *path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int host_is_link(const char *path) {
  struct stat st;
  // lstat looks at the link itself, so a dangling link still counts; stat would follow it and
  // fail.
  return ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

int host_dir_names(const char *path, std::vector<std::string> *out) {
  out->clear();
  DIR *d = ::opendir(path);
  if (!d) return 0;
  while (const struct dirent *e = ::readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) out->push_back(e->d_name);
  ::closedir(d);
  return 1;
}

int host_isatty(int fd) {
  return ::isatty(fd) == 1;
}

int host_columns(int fd) {
  struct winsize ws;
  // The ioctl can succeed with a width of 0, which is treated like a failure.
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return 80;
  return ws.ws_col;
}

int host_create_held(const char *path, int mode) {
  const int fd =
      ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return -1;
  // host_remove_unheld may have taken the new file's lock before this call
  // and removed it: the lock is then on a file that has no name.
  struct stat st;
  if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
    ::close(fd);
    errno = EEXIST;
    return -1;
  }
  return fd;
}

void host_close_held(int fd) {
  if (fd >= 0) ::close(fd);
}

int host_remove_unheld(const char *path) {
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st, now;
  int rc = -1;
  // Removed under its own lock, and only while the name still stands for
  // the file locked.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::lstat(path, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
    rc = ::unlink(path) == 0 ? 0 : -1;
  ::close(fd);
  return rc;
}
