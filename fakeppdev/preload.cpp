// The ppdev stand-in as a preload library for the real zuna:
//
//   ZUNA_FAKE_PPDEV=DIR LD_PRELOAD=libzuna-fakeppdev.so zuna
//
// DIR is a fake tree: DIR/proc/sys/dev/parport/parportN/base-addr lists the
// ports, DIR/dev/parportN are their nodes (words in the node file: see
// fakeppdev.h). The library puts DIR in front of every absolute path under
// /proc/sys/dev/parport and /dev/parport that the program opens, lists or
// stats, and answers the ioctls on the nodes it opened. The player on the
// nodes marked "player" keeps its flash in ZUNA_FAKE_PPDEV_IMAGE (default
// DIR/player.img; created when missing), with the faults of
// ZUNA_FAKE_PPDEV_FAULT (comma-separated, as zuna-emu's --fault), and
// instant timing. Without ZUNA_FAKE_PPDEV every call goes to the system.
//
// Only the interposed functions are exported; the stand-in, the player and
// the platform code they use are hidden copies of their own.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emulator/player.h"
#include "fakeppdev/fakeppdev.h"
#include "platform/process.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

template <typename F>
F next(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char *, int, ...);
using OpenatFn = int (*)(int, const char *, int, ...);
using IoctlFn = int (*)(int, unsigned long, ...);
using CloseFn = int (*)(int);
using FopenFn = FILE *(*)(const char *, const char *);
using OpendirFn = DIR *(*)(const char *);
using StatFn = int (*)(const char *, struct stat *);

int real_open(const char *path, int flags) {
  static OpenFn f = next<OpenFn>("open");
  return f(path, flags, 0);
}
int real_ioctl(int fd, unsigned long request, void *arg) {
  static IoctlFn f = next<IoctlFn>("ioctl");
  return f(fd, request, arg);
}
int real_close(int fd) {
  static CloseFn f = next<CloseFn>("close");
  return f(fd);
}

const char *g_tree = nullptr;
FakePpdev *g_standin = nullptr;

// The path in the fake tree for a path of the parport sysctl or a ppdev
// node; any other path unchanged.
const char *redirect(const char *path, char *buf, size_t n) {
  if (!g_tree || !path) return path;
  static const char *const PREFIXES[] = {"/proc/sys/dev/parport", "/dev/parport"};
  for (const char *p : PREFIXES) {
    size_t len = strlen(p);
    if (strncmp(path, p, len) != 0) continue;
    char next_char = path[len];
    bool fits = p[1] == 'p' ? (next_char == '\0' || next_char == '/')
                            : (next_char >= '0' && next_char <= '9');
    if (!fits) continue;
    if (snprintf(buf, n, "%s%s", g_tree, path) >= static_cast<int>(n)) return path;
    return buf;
  }
  return path;
}

int open_mode(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, int) : 0;
}

int do_open(const char *path, int flags, int mode) {
  char buf[4096];
  const char *p = redirect(path, buf, sizeof buf);
  if (p != path && g_standin) return g_standin->open(p, flags);
  static OpenFn f = next<OpenFn>("open");
  return f(p, flags, mode);
}

__attribute__((constructor)) void set_up() {
  g_tree = getenv("ZUNA_FAKE_PPDEV");
  if (!g_tree || !*g_tree) {
    g_tree = nullptr;
    return;
  }
  static char image[4096];
  const char *img = getenv("ZUNA_FAKE_PPDEV_IMAGE");
  snprintf(image, sizeof image, "%s", img && *img ? img : "");
  if (!image[0]) snprintf(image, sizeof image, "%s/player.img", g_tree);

  // The image is opened before zuna's main gives its closed standard
  // descriptors /dev/null, as the program does first of all: without that
  // here, the image would take fd 1 or 2 and the program's output with it.
  open_missing_std_fds();
  char why[512];
  auto *player = EmulatedPlayer::on_image(0x378, image, why, sizeof why);
  if (!player) {
    fprintf(stderr, "zuna-fakeppdev: %s\n", why);
    _exit(2);
  }
  if (const char *faults = getenv("ZUNA_FAKE_PPDEV_FAULT")) {
    char list[512];
    snprintf(list, sizeof list, "%s", faults);
    char *save = nullptr;
    for (char *s = strtok_r(list, ",", &save); s; s = strtok_r(nullptr, ",", &save))
      if (!player->add_fault(s, why, sizeof why)) {
        fprintf(stderr, "zuna-fakeppdev: %s\n", why);
        _exit(2);
      }
  }
  char dev[4096];
  snprintf(dev, sizeof dev, "%s/dev", g_tree);
  g_standin = new FakePpdev(dev, HostPortCalls{real_open, real_ioctl, real_close});
  g_standin->plug(player, 0x378);
}

}  // namespace

EXPORT int open(const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int mode = open_mode(flags, ap);
  va_end(ap);
  return do_open(path, flags, mode);
}

EXPORT int open64(const char *path, int flags, ...) __attribute__((alias("open")));

EXPORT int __open_2(const char *path, int flags) {
  return do_open(path, flags, 0);
}
EXPORT int __open64_2(const char *path, int flags) {
  return do_open(path, flags, 0);
}

EXPORT int openat(int dirfd, const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int mode = open_mode(flags, ap);
  va_end(ap);
  char buf[4096];
  const char *p = redirect(path, buf, sizeof buf);
  if (p != path && g_standin) return g_standin->open(p, flags);
  static OpenatFn f = next<OpenatFn>("openat");
  return f(dirfd, p, flags, mode);
}

EXPORT int openat64(int dirfd, const char *path, int flags, ...) __attribute__((alias("openat")));

EXPORT int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void *arg = va_arg(ap, void *);
  va_end(ap);
  if (g_standin) return g_standin->ioctl(fd, request, arg);
  return real_ioctl(fd, request, arg);
}

EXPORT int close(int fd) {
  if (g_standin) return g_standin->close(fd);
  return real_close(fd);
}

EXPORT FILE *fopen(const char *path, const char *mode) {
  char buf[4096];
  static FopenFn f = next<FopenFn>("fopen");
  return f(redirect(path, buf, sizeof buf), mode);
}

EXPORT FILE *fopen64(const char *path, const char *mode) {
  char buf[4096];
  static FopenFn f = next<FopenFn>("fopen64");
  return f(redirect(path, buf, sizeof buf), mode);
}

EXPORT DIR *opendir(const char *path) {
  char buf[4096];
  static OpendirFn f = next<OpendirFn>("opendir");
  return f(redirect(path, buf, sizeof buf));
}

EXPORT int stat(const char *path, struct stat *st) {
  char buf[4096];
  static StatFn f = next<StatFn>("stat");
  return f(redirect(path, buf, sizeof buf), st);
}

EXPORT int lstat(const char *path, struct stat *st) {
  char buf[4096];
  static StatFn f = next<StatFn>("lstat");
  return f(redirect(path, buf, sizeof buf), st);
}
