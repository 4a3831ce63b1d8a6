// Mapping the emulated flash: the erased in-memory flash shared copy-on-write
// by every in-memory player, and the image file with its lock and its
// creation under a temporary name.
#include "emulator/image.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// One erased flash per process, which every in-memory player maps copy-on-write.
int erased_flash_fd() {
  static int fd = -2;
  if (fd != -2) return fd;
  fd = memfd_create("zuna-emu-erased", MFD_CLOEXEC);
  if (fd < 0) return fd = -1;
  void *p = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(EMU_IMAGE_BYTES)) == 0)
    p = mmap(nullptr, EMU_IMAGE_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return fd = -1;
  }
  memset(p, 0xFF, EMU_IMAGE_BYTES);
  munmap(p, EMU_IMAGE_BYTES);
  return fd;
}

// Maps `fd` (an image of exactly EMU_IMAGE_BYTES) shared and read-write.
uint8_t *map_image(int fd, const char *path, char *why, size_t n) {
  void *p = mmap(nullptr, EMU_IMAGE_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    snprintf(why, n, "cannot map image %s: %s", path, strerror(errno));
    return nullptr;
  }
  return static_cast<uint8_t *>(p);
}

// Holds an exclusive lock on the image so that two players never share one flash.
int lock_image(int fd, const char *path, char *why, size_t n, bool *busy) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;
  if (errno == EWOULDBLOCK) {
    snprintf(why, n, "image %s is in use by another emulated player", path);
    *busy = true;
    return 0;
  }
  return 1;  // a file system without locks: go on unprotected
}

// Reserves the blocks of an existing image before it is mapped, as a new one's
// are: a sparse image (truncate, cp --sparse) or one sharing its blocks (a
// reflink) on a file system that cannot hold it whole would end the process
// with SIGBUS at the first page written that finds no room. The bytes stay.
int reserve_existing(int fd, const struct stat &st, const char *path, char *why, size_t n) {
  const off_t size = static_cast<off_t>(EMU_IMAGE_BYTES);
#ifdef FALLOC_FL_UNSHARE_RANGE
  (void)fallocate(fd, FALLOC_FL_UNSHARE_RANGE, 0, size);  // where the file system shares blocks
#endif
  if (fallocate(fd, 0, 0, size) == 0) return 1;
  const int err = errno;
  // No way to reserve here: an image whose blocks are all there needs none.
  const bool sparse = static_cast<uint64_t>(st.st_blocks) * 512u < EMU_IMAGE_BYTES;
  if ((err == EOPNOTSUPP || err == ENOSYS) && !sparse) return 1;
  snprintf(why, n, "image %s is not held whole by its file system and cannot be: %s", path,
           strerror(err));
  return 0;
}

// Makes `img` the mapping `map` of the image file open as `fd`.
void hold_file(EmuImage *img, uint8_t *map, int fd, bool created) {
  img->flash = map;
  img->file = true;
  img->created = created;
  img->fd = fd;
}

// Opens the existing image at `path`, checked to be `st`.
int open_existing(const char *path, struct stat &st, EmuImage *img, char *why, size_t n) {
  if (!S_ISREG(st.st_mode)) {
    snprintf(why, n, "image %s is not a regular file", path);
    return 0;
  }
  if (static_cast<uint64_t>(st.st_size) != EMU_IMAGE_BYTES) {
    snprintf(why, n, "image %s has %lld bytes, not %llu (65536 pages of 528 bytes)", path,
             static_cast<long long>(st.st_size), static_cast<unsigned long long>(EMU_IMAGE_BYTES));
    return 0;
  }
  int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    snprintf(why, n, "cannot open image %s: %s", path, strerror(errno));
    return 0;
  }
  // The size may have changed between stat and open.
  uint8_t *map = nullptr;
  if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) != EMU_IMAGE_BYTES) {
    snprintf(why, n, "image %s changed size while being opened", path);
  } else if (lock_image(fd, path, why, n, &img->busy) && reserve_existing(fd, st, path, why, n)) {
    map = map_image(fd, path, why, n);
  }
  if (!map) {
    close(fd);
    return 0;
  }
  hold_file(img, map, fd, false);
  return 1;
}

// Creates a zero-filled image under a temporary name beside `path`.
int create_new(const char *path, EmuImage *img, char *why, size_t n) {
  char tmp[sizeof img->tmp];
  static int made = 0;  // more than one player of this process may create one
  int len = snprintf(tmp, sizeof tmp, "%s.new.%ld.%d", path, static_cast<long>(getpid()), made++);
  if (len < 0 || static_cast<size_t>(len) >= sizeof tmp) {
    snprintf(why, n, "image path too long: %s", path);
    return 0;
  }
  int fd = ::open(tmp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    snprintf(why, n, "cannot create image '%s': %s", path, strerror(errno));
    return 0;
  }
  // The space is reserved before the file is mapped: a page of a mapped file
  // that the file system cannot hold would end the process with SIGBUS.
  uint8_t *map = nullptr;
  int err = ftruncate(fd, static_cast<off_t>(EMU_IMAGE_BYTES)) != 0 ? errno : 0;
  if (err == 0) err = posix_fallocate(fd, 0, static_cast<off_t>(EMU_IMAGE_BYTES));
  if (err != 0)
    snprintf(why, n, "cannot create image '%s': %s", path, strerror(err));
  else
    map = map_image(fd, path, why, n);
  // Locked from the start: the image is in use from the moment its name
  // appears, so a second program creating it at once is refused.
  if (map) (void)flock(fd, LOCK_EX | LOCK_NB);
  if (!map) {
    close(fd);
    unlink(tmp);
    return 0;
  }
  hold_file(img, map, fd, true);
  memcpy(img->tmp, tmp, sizeof tmp);
  return 1;
}

}  // namespace

int emu_image_in_memory(EmuImage *img) {
  *img = EmuImage{};
  int fd = erased_flash_fd();
  void *p = MAP_FAILED;
  if (fd >= 0) p = mmap(nullptr, EMU_IMAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (p != MAP_FAILED) {
    img->flash = static_cast<uint8_t *>(p);
    return 1;
  }
  p = mmap(nullptr, EMU_IMAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  img->flash = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
  return 0;
}

int emu_image_open(const char *path, EmuImage *img, char *why, size_t n) {
  *img = EmuImage{};
  struct stat st;
  if (stat(path, &st) == 0) return open_existing(path, st, img, why, n);
  if (errno == ENOENT) return create_new(path, img, why, n);
  snprintf(why, n, "cannot open image %s: %s", path, strerror(errno));
  return 0;
}

int emu_image_commit(const char *path, EmuImage *img, char *why, size_t n) {
  if (!img->created) return 1;
  // Put in place only where nothing stands: another program may have
  // created the image meanwhile. Without hard links, a plain rename.
  int err = link(img->tmp, path) == 0 ? 0 : errno;
  if (err == 0)
    unlink(img->tmp);
  else if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS)
    err = rename(img->tmp, path) == 0 ? 0 : errno;
  if (err != 0) {
    munmap(img->flash, EMU_IMAGE_BYTES);
    close(img->fd);
    unlink(img->tmp);
    *img = EmuImage{};
    if (err == EEXIST) {
      // The other program's image: used as any existing one (refused while
      // it is in use).
      struct stat st;
      if (stat(path, &st) != 0) {
        snprintf(why, n, "cannot open image %s: %s", path, strerror(errno));
        return 0;
      }
      if (!open_existing(path, st, img, why, n)) return 0;
      img->raced = true;
      return 1;
    }
    snprintf(why, n, "cannot create image %s: %s", path, strerror(err));
    return 0;
  }
  img->created = false;
  lock_image(img->fd, path, why, n, &img->busy);
  return 1;
}

void emu_image_close(EmuImage *img) {
  if (img->flash) {
    if (img->file) msync(img->flash, EMU_IMAGE_BYTES, MS_ASYNC);
    munmap(img->flash, EMU_IMAGE_BYTES);
  }
  if (img->fd >= 0) close(img->fd);
  *img = EmuImage{};
}
