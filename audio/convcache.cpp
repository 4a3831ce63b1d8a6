// The cache of converted files: plain POSIX calls, each result checked.
#include "audio/convcache.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/hostfs.h"
#include "platform/statefile.h"

namespace {

// The converter's own version: a change that makes other bytes of the same
// source changes it, so that old entries are not taken for new ones.
constexpr int CONVERTER_VERSION = 1;
// Eight bytes with no terminating zero, so it is copied and compared by size and never as a
// string.
constexpr char MAGIC[8] = {'Z', 'U', 'N', 'A', 'C', 'V', '0', '1'};
constexpr size_t ENDS = 65536;

#pragma pack(push, 1)
// Written and read back as raw memory, hence the packing. It comes last because the size and hash
// are known only once all the MP3 is written, and so the MP3 starts at byte 0.
struct Trailer {
  char magic[8];
  uint64_t key;
  uint64_t size;
  uint64_t hash;
};
#pragma pack(pop)
static_assert(sizeof(Trailer) == 32);

std::atomic<uint64_t> g_limit{1ull << 30};
// Shared by all threads, so two conversions of one process never try the same temporary name. It
// starts at 0 in each process, so a reused process id can meet an old name; convcache_begin then
// takes the next number.
std::atomic<unsigned> g_serial{0};

constexpr uint64_t FNV_BASIS = 14695981039346656037ull;
// FNV-1a in 64 bits, wrapping on overflow. The hash so far goes in as `h`, so hashing in pieces
// gives the same result as in one go, wherever the cuts fall: convcache_write and sound_entry cut
// the same bytes differently and must agree.
uint64_t fnv(uint64_t h, const void *p, size_t n) {
  const unsigned char *b = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

// The text itself is the key, so any change to its format or field order makes every present entry
// unreachable. The bars keep neighbouring numbers apart: 12|3 and 1|23 differ.
uint64_t key_of(const SourceId &id, int kbps, const ConvLevel &level) {
  char text[300];
  snprintf(text, sizeof text, "zuna convert %d|%llu|%lld|%llu|%llu|%016llx|%d", CONVERTER_VERSION,
           static_cast<unsigned long long>(id.size), static_cast<long long>(id.mtime_ns),
           static_cast<unsigned long long>(id.inode), static_cast<unsigned long long>(id.device),
           static_cast<unsigned long long>(id.ends_hash), kbps);
  // A levelled copy is another entry; one not levelled keeps the key it had.
  if (level.mark != 0) {
    const size_t at = strlen(text);
    snprintf(text + at, sizeof text - at, "|level %d %d", level.mark, level.gain_cdb);
  }
  return fnv(FNV_BASIS, text, strlen(text));
}

// Sixteen hex digits and ".mp3" make 20 characters; convcache_trim knows entries by that length
// and ending, so the two must change together.
std::string entry_name(const std::string &dir, uint64_t key) {
  char name[40];
  snprintf(name, sizeof name, "/%016llx.mp3", static_cast<unsigned long long>(key));
  return dir + name;
}

// Reads exactly `n` bytes or fails: the file ending early counts as failure too. With `n` 0 it
// succeeds without reading.
int read_at(int fd, void *p, size_t n, off_t at) {
  unsigned char *q = static_cast<unsigned char *>(p);
  while (n > 0) {
    ssize_t k = pread(fd, q, n, at);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return 0;
    q += k;
    n -= static_cast<size_t>(k);
    at += k;
  }
  return 1;
}

// Goes on after a short write. When it fails, part of the bytes may already be in the file.
int write_all(int fd, const void *p, size_t n) {
  const unsigned char *q = static_cast<const unsigned char *>(p);
  while (n > 0) {
    ssize_t k = write(fd, q, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return 0;
    q += k;
    n -= static_cast<size_t>(k);
  }
  return 1;
}

// Whether the entry file at `path` is whole and is the one for `key`: the
// MP3's size when it is, else -1.
int64_t sound_entry(const std::string &path, uint64_t key) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  Trailer t;
  int64_t result = -1;
  // The order matters: the length check keeps the trailer's offset from going negative, and `t` is
  // looked at only once it is read. A 13-byte MP3 makes a 45-byte file: the trailer is read at 13
  // and must say 45 - 32 = 13. That match also keeps the loop below inside the file.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(sizeof t) &&
      read_at(fd, &t, sizeof t, st.st_size - static_cast<off_t>(sizeof t)) &&
      memcmp(t.magic, MAGIC, sizeof MAGIC) == 0 && t.key == key &&
      t.size == static_cast<uint64_t>(st.st_size) - sizeof t) {
    std::vector<unsigned char> buf(1 << 16);
    uint64_t h = FNV_BASIS, at = 0;
    bool ok = true;
    while (ok && at < t.size) {
      size_t k = static_cast<size_t>(std::min<uint64_t>(buf.size(), t.size - at));
      ok = read_at(fd, buf.data(), k, static_cast<off_t>(at));
      h = fnv(h, buf.data(), k);
      at += k;
    }
    if (ok && h == t.hash) result = static_cast<int64_t>(t.size);
  }
  close(fd);
  return result;
}

// Flushes the directory, so that a rename in it outlasts a power cut. A failure is ignored: the
// entry is already in place and usable.
void sync_dir(const std::string &dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

}  // namespace

int source_identity(const char *path, SourceId *id, char *why, size_t n) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    snprintf(why, n, "cannot be read: %s", strerror(errno));
    return 0;
  }
  struct stat st;
  // Asked of the open descriptor and not the path, so the times, inode and hashed bytes all belong
  // to one file even if the path is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    snprintf(why, n, "is not a plain file");
    return 0;
  }
  id->size = static_cast<uint64_t>(st.st_size);
  id->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id->inode = static_cast<uint64_t>(st.st_ino);
  id->device = static_cast<uint64_t>(st.st_dev);
  std::vector<unsigned char> buf(ENDS);
  const size_t head = static_cast<size_t>(std::min<uint64_t>(ENDS, id->size));
  // For 200000 bytes the head is 0 to 65535 and the tail starts at 134464. For 100000 the tail
  // starts at 34464 and overlaps the head, which does no harm. Up to 65536 bytes the head is the
  // whole file and no tail is read.
  const uint64_t tail_at = id->size > ENDS ? id->size - ENDS : 0;
  int ok = read_at(fd, buf.data(), head, 0);
  uint64_t h = fnv(FNV_BASIS, buf.data(), head);
  if (ok && id->size > ENDS) {
    ok = read_at(fd, buf.data(), ENDS, static_cast<off_t>(tail_at));
    h = fnv(h, buf.data(), ENDS);
  }
  close(fd);
  if (!ok) {
    snprintf(why, n, "cannot be read");
    return 0;
  }
  id->ends_hash = h;
  return 1;
}

// Only the writing side comes through here; convcache_lookup and convcache_trim ask for the path
// alone, so they never create the directory.
int convcache_dir(std::string *out, char *why, size_t n) {
  if (!cache_dir_path(out)) {
    snprintf(why, n, "no place for converted files: neither HOME nor XDG_CACHE_HOME is set");
    return 0;
  }
  return host_make_dirs(out->c_str(), why, n);
}

// Removes nothing by itself: the new bound counts from the next convcache_trim.
void convcache_set_limit(uint64_t bytes) {
  g_limit.store(bytes);
}
uint64_t convcache_limit() {
  return g_limit.load();
}

int convcache_lookup(const SourceId &id, int kbps, std::string *path, int64_t *size,
                     const ConvLevel &level) {
  std::string dir;
  if (!cache_dir_path(&dir)) return 0;
  const uint64_t key = key_of(id, kbps, level);
  const std::string p = entry_name(dir, key);
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return 0;
  // Reads the whole entry to check its hash, so a hit costs a full pass over the file.
  const int64_t s = sound_entry(p, key);
  if (s < 0) {
    unlink(p.c_str());  // damaged: made again
    return 0;
  }
  (void)utimensat(AT_FDCWD, p.c_str(), nullptr, 0);  // a use: the newest now
  *path = p;
  *size = s;
  return 1;
}

int convcache_begin(const SourceId &id, int kbps, CacheWriter *w, char *why, size_t n,
                    const ConvLevel &level) {
  // Set before anything can fail, so that after a failed start convcache_write refuses and
  // convcache_abort unlinks nothing.
  w->fd = -1;
  std::string dir;
  if (!convcache_dir(&dir, why, n)) return 0;
  w->key = key_of(id, kbps, level);
  w->final = entry_name(dir, w->key);
  // A name of its own, created there (never through a link or over a file)
  // and held while it is written: what a killed conversion leaves is not
  // held, and goes (convcache_trim).
  for (int tries = 0; tries < 100 && w->fd < 0; tries++) {
    char tmp[64];
    snprintf(tmp, sizeof tmp, "/.tmp-%ld-%u", static_cast<long>(getpid()), g_serial.fetch_add(1));
    w->tmp = dir + tmp;
    w->fd = host_create_held(w->tmp.c_str(), 0600);
    // Only a name already taken is worth another try, with the next serial; any other error would
    // just come back.
    if (w->fd < 0 && errno != EEXIST) break;
  }
  if (w->fd < 0) {
    snprintf(why, n, "cannot write %s: %s", w->tmp.c_str(), strerror(errno));
    return 0;
  }
  w->hash = FNV_BASIS;
  w->size = 0;
  return 1;
}

int convcache_write(CacheWriter *w, const unsigned char *p, size_t n) {
  // After a failure the file may hold bytes that hash and size do not count, so the caller must
  // abort: a trailer written then would not fit the file.
  if (w->fd < 0 || !write_all(w->fd, p, n)) return 0;
  w->hash = fnv(w->hash, p, n);
  w->size += n;
  return 1;
}

int convcache_commit(CacheWriter *w, std::string *path, char *why, size_t n) {
  Trailer t;
  memcpy(t.magic, MAGIC, sizeof MAGIC);
  t.key = w->key;
  t.size = w->size;
  t.hash = w->hash;
  // Flushed before the rename below, so that a crash cannot leave the final name on a file whose
  // bytes never reached the disk.
  int ok = w->fd >= 0 && write_all(w->fd, &t, sizeof t) && fsync(w->fd) == 0;
  // Kept now, as the unlink and close below may change errno before the reason is written.
  int err = errno;
  // Renamed while still held, so that no trim takes it for a killed one's.
  if (ok && rename(w->tmp.c_str(), w->final.c_str()) != 0) {
    ok = 0;
    err = errno;
  }
  if (!ok) unlink(w->tmp.c_str());
  host_close_held(w->fd);
  // Marks the writer as finished: a later convcache_abort then unlinks nothing.
  w->fd = -1;
  if (!ok) {
    snprintf(why, n, "cannot keep the converted file: %s", strerror(err));
    return 0;
  }
  sync_dir(w->final.substr(0, w->final.rfind('/')));
  *path = w->final;
  convcache_trim();
  return 1;
}

void convcache_abort(CacheWriter *w) {
  if (w->fd >= 0 && !w->tmp.empty()) unlink(w->tmp.c_str());
  host_close_held(w->fd);
  w->fd = -1;
  w->tmp.clear();
}

void convcache_trim() {
  std::string dir;
  if (!cache_dir_path(&dir)) return;
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  struct Entry {
    std::string path;
    int64_t mtime_ns;
    uint64_t size;
  };
  std::vector<Entry> entries;
  uint64_t total = 0;
  while (struct dirent *e = readdir(d)) {
    const std::string p = dir + "/" + e->d_name;
    if (strncmp(e->d_name, ".tmp-", 5) == 0) {
      // A temporary file no conversion holds: one that was killed left it.
      host_remove_unheld(p.c_str());
      continue;
    }
    const size_t len = strlen(e->d_name);
    // Anything else in the directory is neither counted nor removed.
    if (len != 20 || strcmp(e->d_name + 16, ".mp3") != 0) continue;
    struct stat st;
    // lstat, so that a link is skipped and not counted as the file it points to.
    if (lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    entries.push_back({p, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                       static_cast<uint64_t>(st.st_size)});
    // Whole file sizes, so each entry's 32-byte trailer counts towards the bound.
    total += static_cast<uint64_t>(st.st_size);
  }
  closedir(d);
  const uint64_t limit = g_limit.load();
  if (total <= limit) return;
  std::sort(entries.begin(), entries.end(),
            [](const Entry &a, const Entry &b) { return a.mtime_ns < b.mtime_ns; });
  // The newest stays even when it alone is over the bound: it is about to be used.
  for (size_t i = 0; i + 1 < entries.size() && total > limit; i++) {
    // An entry already gone, perhaps by another process's trim, frees its bytes all the same. One
    // that cannot be removed stays in the total, so the next oldest goes as well.
    if (unlink(entries[i].path.c_str()) == 0 || errno == ENOENT) total -= entries[i].size;
  }
}
