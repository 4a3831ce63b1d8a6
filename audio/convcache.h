// Converted files kept on the PC, so that nothing is converted twice:
// $XDG_CACHE_HOME/zuna/ (an absolute XDG_CACHE_HOME), else ~/.cache/zuna/.
//
// An entry is named after a hash of its key: the source's identity (size,
// modification time, inode and device, and a hash of its first and last
// 64 KB) and the settings (bit rate, the converter's own version). It holds
// the MP3 followed by a trailer (magic, key hash, the MP3's size and a hash
// of its bytes), so a cut, a short write or a flipped byte is noticed on
// lookup and the entry made again. Entries are written to a temporary name
// and renamed when whole: a temporary file never counts, and one left by a
// process that is gone is removed at the next trim. The cache is bounded
// (1 GB by default): after each new entry the least recently used go first
// (a lookup that hits counts as a use).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// What identifies a source file for the cache.
struct SourceId {
  uint64_t size;
  int64_t mtime_ns;
  uint64_t inode;
  uint64_t device;
  uint64_t ends_hash;  // of its first and last 64 KB
};

/// Reads the identity of the host file `path`. 1, or 0 with the reason.
int source_identity(const char *path, SourceId *id, char *why, size_t n);

/// The cache's host directory, created when missing. 1, or 0 with the reason.
int convcache_dir(std::string *out, char *why, size_t n);

/// The bound in bytes (default 1 GB); tests set a small one.
void convcache_set_limit(uint64_t bytes);
uint64_t convcache_limit();

/// The loudness a conversion was given, part of its entry's key: its gain
/// and how its headers say it (Mp3Mark); none for a copy not levelled.
struct ConvLevel {
  int gain_cdb = 0;
  int mark = 0;
};

/// The entry for `id` at `kbps` (levelled by `level`), when there is a sound one: 1 with its host
/// path and the MP3's size (its first `*size` bytes). A damaged entry is
/// removed and 0 returned, as for none.
int convcache_lookup(const SourceId &id, int kbps, std::string *path, int64_t *size,
                     const ConvLevel &level = {});

/// An entry being written.
struct CacheWriter {
  int fd;             // -1 when not open
  std::string tmp;    // its temporary name
  std::string final;  // the name it gets when whole
  uint64_t key;       // the key's hash
  uint64_t hash;      // of the bytes written so far
  uint64_t size;      // bytes written so far
};

/// Starts the entry for `id` at `kbps`. 1, or 0 with the reason.
int convcache_begin(const SourceId &id, int kbps, CacheWriter *w, char *why, size_t n,
                    const ConvLevel &level = {});
/// Appends bytes: 1, or 0 when they cannot be written.
int convcache_write(CacheWriter *w, const unsigned char *p, size_t n);
/// Makes the entry whole (trailer, flush, rename) and trims the cache: 1 with
/// its host path, or 0 with the reason (nothing of it is left).
int convcache_commit(CacheWriter *w, std::string *path, char *why, size_t n);
/// Drops the entry being written; its temporary file goes.
void convcache_abort(CacheWriter *w);

/// Removes the oldest entries until the cache is within its bound, and the
/// temporary files no conversion holds (those of conversions that were
/// killed). A conversion batch calls it as it starts.
void convcache_trim();
