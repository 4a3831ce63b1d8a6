// Host path and terminal queries for the command line.
#include "platform/hostfs.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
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
