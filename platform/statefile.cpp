// State files: plain POSIX calls, each result checked.
#include "platform/statefile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Flushes the directory `dir` so that a rename or removal in it is on disk.
void sync_dir(const std::string &dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

// The program's folder of a kind: $`xdg`/zuna, else $HOME/`below`/zuna (a
// relative path in `xdg` is to be ignored); false when neither names one.
bool xdg_dir(const char *xdg, const char *below, std::string *out) {
  const char *dir = getenv(xdg);
  const char *home = getenv("HOME");
  if (dir && dir[0] == '/') {
    *out = std::string(dir) + "/zuna";
  } else if (home && home[0] == '/') {
    *out = std::string(home) + "/" + below + "/zuna";
  } else {
    return false;
  }
  return true;
}

// The state directory without creating it; false when there is none to name.
bool state_dir_path(std::string *out) {
  return xdg_dir("XDG_STATE_HOME", ".local/state", out);
}

// A name of the state directory: one plain component.
bool plain_name(const char *name) {
  return name[0] != 0 && name[0] != '.' && strchr(name, '/') == nullptr;
}

}  // namespace

int host_make_dirs(const char *path, char *why, size_t n) {
  std::string dir = path;
  for (size_t i = 1; i <= dir.size(); i++) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      snprintf(why, n, "cannot create directory %s: %s", part.c_str(), strerror(errno));
      return 0;
    }
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    snprintf(why, n, "%s is not a directory", dir.c_str());
    return 0;
  }
  return 1;
}

int host_absolute(const char *path, std::string *out) {
  // An existing file by its one canonical name, however it was reached.
  if (char *real = realpath(path, nullptr)) {
    *out = real;
    free(real);
    return 1;
  }
  if (path[0] == '/') {
    *out = path;
    return 1;
  }
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return 0;
  *out = std::string(cwd) + "/" + path;
  return 1;
}

int state_dir(std::string *out, char *why, size_t n) {
  if (!state_dir_path(out)) {
    snprintf(why, n, "no place for the program's state (HOME is not set)");
    return 0;
  }
  return host_make_dirs(out->c_str(), why, n);
}

namespace {

// Opens the temporary file that becomes `path`: "PATH.new", or with
// `exclusive` a name of this process's own ("PATH.PID-K.new"), created
// afresh so that neither a link nor another writer's file is written.
// Never through a link, never blocked by a FIFO. The descriptor, or -1.
int open_temporary(const std::string &path, bool exclusive, std::string *tmp) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  if (!exclusive) {
    *tmp = path + ".new";
    return open(tmp->c_str(), flags, 0600);
  }
  for (int k = 0; k < 100; k++) {
    *tmp = path + "." + std::to_string(getpid()) + "-" + std::to_string(k) + ".new";
    int fd = open(tmp->c_str(), flags | O_EXCL, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes the file `name` of the host directory `dir` through a temporary
// name renamed over it; with `flush`, the file and the directory are flushed
// to the disk too.
int write_in(const std::string &dir, const char *name, const void *p, size_t n, bool flush,
             bool exclusive, char *why, size_t wn) {
  const std::string path = dir + "/" + name;
  std::string tmp;
  int fd = open_temporary(path, exclusive, &tmp);
  if (fd < 0) {
    snprintf(why, wn, "cannot create %s: %s", tmp.c_str(), strerror(errno));
    return 0;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0) {
    snprintf(why, wn, "cannot create %s: not a regular file", tmp.c_str());
    close(fd);
    return 0;
  }
  const char *b = static_cast<const char *>(p);
  size_t done = 0;
  while (done < n) {
    ssize_t k = write(fd, b + done, n - done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    done += static_cast<size_t>(k);
  }
  int e = done == n ? 0 : (errno ? errno : EIO);
  if (e == 0 && flush && fsync(fd) != 0) e = errno;
  if (close(fd) != 0 && e == 0) e = errno;
  if (e == 0 && rename(tmp.c_str(), path.c_str()) != 0) e = errno;
  if (e != 0) {
    snprintf(why, wn, "cannot write %s: %s", path.c_str(), strerror(e));
    unlink(tmp.c_str());
    return 0;
  }
  if (flush) sync_dir(dir);
  return 1;
}

}  // namespace

int state_write(const char *name, const void *p, size_t n, char *why, size_t wn) {
  std::string dir;
  if (!plain_name(name)) {
    snprintf(why, wn, "'%s' is no name for a state file", name);
    return 0;
  }
  if (!state_dir(&dir, why, wn)) return 0;
  return write_in(dir, name, p, n, true, false, why, wn);
}

bool cache_dir_path(std::string *out) {
  return xdg_dir("XDG_CACHE_HOME", ".cache", out);
}

int cache_dir(std::string *out, char *why, size_t n) {
  if (!cache_dir_path(out)) {
    snprintf(why, n, "no place for the program's cache (HOME is not set)");
    return 0;
  }
  return host_make_dirs(out->c_str(), why, n);
}

namespace {

// Opens the regular file at `path` to read it, its size in `size`: the
// descriptor, or -1 with errno. A FIFO or a device of that name is not
// opened, nor a link followed unless `follow`.
int open_regular(const std::string &path, size_t *size, bool follow = false) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = e;
    return -1;
  }
  *size = static_cast<size_t>(st.st_size);
  return fd;
}

// Reads up to `max` bytes of `fd` into `p` and closes it: the bytes read,
// or -1 with errno.
long read_and_close(int fd, char *p, size_t max) {
  size_t done = 0;
  while (done < max) {
    ssize_t k = read(fd, p + done, max - done);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      const int e = errno;
      close(fd);
      errno = e;
      return -1;
    }
    if (k == 0) break;
    done += static_cast<size_t>(k);
  }
  close(fd);
  return static_cast<long>(done);
}

// Reads the regular file at `path` into `p`, at most `max` bytes: the bytes
// read, or -1 with errno when there is no such file or it cannot be read
// (as open_regular opens it).
long read_regular(const std::string &path, void *p, size_t max, bool follow = false) {
  size_t size;
  int fd = open_regular(path, &size, follow);
  return fd < 0 ? -1 : read_and_close(fd, static_cast<char *>(p), max);
}

// Whether the regular file at `path` holds exactly the `n` bytes at `p`: a
// read with room for one byte more tells a longer file.
bool holds(const std::string &path, const void *p, size_t n) {
  std::string got(n + 1, '\0');
  return read_regular(path, got.data(), n + 1) == static_cast<long>(n) &&
         memcmp(got.data(), p, n) == 0;
}

}  // namespace

namespace {

// cache_write, and with `replace` cache_replace.
int write_cache(const char *name, const void *p, size_t n, bool replace, char *why, size_t wn) {
  std::string dir;
  if (!plain_name(name)) {
    snprintf(why, wn, "'%s' is no name for a cache file", name);
    return 0;
  }
  // A file that holds these bytes already is left as it is: a new file and
  // a rename cost a start most of a millisecond.
  if (!replace && cache_dir_path(&dir) && holds(dir + "/" + name, p, n)) return 1;
  if (!cache_dir(&dir, why, wn)) return 0;
  // A cache can be made again: renamed whole, but not flushed to the disk.
  return write_in(dir, name, p, n, false, replace, why, wn);
}

}  // namespace

int cache_write(const char *name, const void *p, size_t n, char *why, size_t wn) {
  return write_cache(name, p, n, false, why, wn);
}

int cache_replace(const char *name, const void *p, size_t n, char *why, size_t wn) {
  return write_cache(name, p, n, true, why, wn);
}

int cache_read(const char *name, std::string *out) {
  std::string dir;
  size_t size = 0;
  out->clear();
  if (!plain_name(name) || !cache_dir_path(&dir)) return 0;
  int fd = open_regular(dir + "/" + name, &size);
  if (fd < 0) return 0;
  out->resize(size);
  long got = read_and_close(fd, out->data(), size);
  out->resize(got > 0 ? static_cast<size_t>(got) : 0);  // a file cut meanwhile: what was there
  return got >= 0;
}

bool config_file_path(std::string *out) {
  if (!xdg_dir("XDG_CONFIG_HOME", ".config", out)) return false;
  *out += "/zuna.conf";
  return true;
}

int config_read(std::string *text, size_t max, char *why, size_t n) {
  std::string path;
  text->clear();
  if (!config_file_path(&path)) return 0;
  text->resize(max);
  errno = 0;
  // A link is followed: an owner may keep the file elsewhere.
  const long got = read_regular(path, text->data(), max, true);
  if (got < 0) {
    text->clear();
    if (errno == ENOENT || errno == ENOTDIR) return 0;
    snprintf(why, n, "cannot read %s: %s", path.c_str(), strerror(errno ? errno : EIO));
    return -1;
  }
  text->resize(static_cast<size_t>(got));
  return 1;
}

long state_read(const char *name, void *p, size_t max) {
  std::string dir;
  if (!plain_name(name) || !state_dir_path(&dir)) return -1;
  return read_regular(dir + "/" + name, p, max);
}

int state_remove(const char *name, char *why, size_t wn) {
  std::string dir;
  if (!plain_name(name) || !state_dir_path(&dir)) {
    if (why) snprintf(why, wn, "'%s' is no name for a state file", name);
    return 0;
  }
  const std::string path = dir + "/" + name;
  if (unlink(path.c_str()) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return 1;
    if (why) snprintf(why, wn, "cannot remove %s: %s", path.c_str(), strerror(errno));
    return 0;
  }
  sync_dir(dir);
  return 1;
}
