// The library index: what the probe and the tag reader learnt of each PC
// file, kept between commands in the cache directory ($XDG_CACHE_HOME/zuna,
// else ~/.cache/zuna, file "library-index"), so that a library of thousands
// of songs is not read again by every command. audio_probe_file and
// audio_read_tags answer from it while it is on, and so does
// audio_album_numbers (a song's place in its album).
//
// An entry is keyed by the file's host path and its status as it stands:
// size, modification and status-change times, device and inode. A file
// whose status changed in any of them (a write moves the status-change time
// even where the modification time is put back) is read again. The index
// is read once per process, on the first look-up, and written back whole
// (through a temporary file renamed over it) when the process ends, if it
// learnt anything. A damaged or foreign file is dropped and made again.
// The index only saves reading: an upload opens, measures and sends the
// file itself, and fails when the file is not the one it measured.
//
// The file: "ZUNAIDX" and a version byte; records; the FNV-1a 64 hash of
// all before it (8 bytes, little-endian). A record is a varint of the
// length of the rest, then the path (a varint length, its bytes), the key
// (varints: size, modification and status-change times in ns, device,
// inode), then its fields to the record's end: a field is its id, its
// length (varints) and its bytes. A reader skips the fields it does not
// know, so that the file of a newer program reads in an older one.
//
// Adding a fact (a song's loudness, say): a member of SongFacts and a
// FACT_* bit of its own, a FieldId (never reuse a number), its bytes in
// libindex.cpp's put_fields and take_field, and a call that measures it
// when library_find finds none and keeps it with library_keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/loudness.h"
#include "audio/probe.h"
#include "audio/tags.h"

/// Which facts an entry holds.
enum : unsigned {
  FACT_PROBE = 1u << 0,     // `probe`: audio_probe_file's result (of a probe that read the file)
  FACT_TAGS = 1u << 1,      // `tags`, `tagged`: audio_read_tags's result
  FACT_LOUDNESS = 1u << 2,  // `loudness`: audio_loudness's measure
  FACT_NUMBERS = 1u << 3,   // `track`, `disc`: audio_album_numbers's answer
  FACT_DAMAGED = 1u << 4,   // `damaged`: its decoding stops short of its length, and why
};

/// What the index holds of one file.
struct SongFacts {
  unsigned has = 0;  // FACT_* bits
  AudioProbe probe{};
  AudioTags tags{};
  int tagged = 0;  // audio_read_tags's answer: 1 when the file holds a tag
  SongLoudness loudness{};
  int track = 0, disc = 0;
  char damaged[256] = "";  // "decoding stopped at 0:02 of 0:20 (lost sync)"
};

/// The file's status that keys its entry.
struct SongKey {
  uint64_t size = 0, dev = 0, ino = 0;
  int64_t mtime_ns = 0, ctime_ns = 0;
  bool operator==(const SongKey &) const = default;
};

/// Look-ups go through the index from now on (on), or read every file
/// (off: the default, for tests and tools). The programs turn it on; the
/// index is then written when the process ends.
void library_index_enable(bool on);

/// The entry of the PC file at DOS path `path` as the file stands now: 1
/// with its host path, key and the facts its entry holds (none for a file
/// not seen before or changed since), or 0 when the index is off or the file
/// has no status (it is then read as without an index).
int library_find(const char *path, std::string *host, SongKey *key, SongFacts *facts);
/// Keeps `facts` as the entry of the file `host` of status `key`.
void library_keep(const std::string &host, const SongKey &key, const SongFacts &facts);

/// The status of the host file `host` as it keys an entry: 1, or 0 when it
/// has none.
int library_key_of(const char *host, SongKey *key);
/// Keeps that the host file `host` is damaged, with the reason (its decoding
/// stopped short): only while its status is still `key`, the one it had
/// when its decoding began (a file changed meanwhile is judged again).
void library_keep_damaged(const char *host, const SongKey &key, const char *why);
/// 1 with the reason kept when the PC file at DOS path `path`, as it stands
/// now, is known to be damaged; else 0 (also with the index off).
int library_damaged(const char *path, char *why, size_t n);

/// Writes the index now when it learnt anything since it was read: 1 (also
/// when there was nothing to write), or 0 with the reason.
int library_index_save(char *why, size_t n);
/// Forgets the index in memory (it is read again on the next look-up), for
/// tests: what a new process finds.
void library_index_reset();

/// The index's file in the cache directory.
constexpr const char *LIBRARY_INDEX_FILE = "library-index";
