// The player's record on the PC: for each file Zuna stores on a player, what
// the PC knew of it when it sent it (where it came from, its tags, its exact
// play time and mean bit rate, when, and which fill sent it), so that the
// device panel's music view and `ls -l` can show "Artist - Title" and the
// exact figures where the player's own directory holds only a name, a size
// and the first frame's header.
//
// An entry is known by its key: the player name, the size and the property
// bytes, all three as the player's directory holds them. The record never
// decides what is stored or deleted: a record that is missing, damaged or
// out of date changes nothing but the figures shown (an entry it does not
// know shows the player's own).
//
// One state file per player, "record-" and 8 hex digits (the FNV-1a hash of
// what identifies the player, as for the kept directory), in
// $XDG_STATE_HOME/zuna (else ~/.local/state/zuna), written whole to a
// temporary name and renamed (platform/statefile.h). It is UTF-8 text:
//   zuna player record 1
//   IDENTITY
//   NAME TAB SIZE TAB PROPERTY TAB DATE TAB MS TAB KBPS TAB TRACK TAB FILL TAB
//     SOURCE TAB ARTIST TAB TITLE TAB ALBUM          (one line an entry)
// PROPERTY is the four property bytes in hex; a line that does not read so
// is passed over. It keeps the RECORD_MAX newest entries, the files since
// deleted from the player among them (a fill tells by them which songs
// were on the player before).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// The first line of a record file.
inline constexpr char RECORD_MAGIC[] = "zuna player record 1";
/// Entries a record keeps at most: the oldest go first.
constexpr size_t RECORD_MAX = 4096;

/// What the record knows of one stored file.
struct RecordEntry {
  std::string name;                  // the player name (CP437)
  uint32_t size = 0;                 // the entry's size in bytes
  unsigned char props[4] = {};       // the entry's property bytes (its first four, reversed)
  std::string source;                // the PC file it was sent from (host path, UTF-8)
  std::string artist, title, album;  // its tags (UTF-8), "" when it had none
  int track = 0;                     // its track number, 0 when none
  long long ms = 0;                  // the exact play time of what was sent, 0 when not audio
  int kbps = 0;                      // its mean bit rate, 0 when not audio
  long long date = 0;                // when it was stored, seconds since 1970
  std::string fill;                  // the id of the fill that sent it, "" for put, sync, F5
};

/// From now on the record of the player named `who` (the image file's
/// absolute path for the emulated player; null or "": the link's port) is
/// read and written. Off until called.
void record_enable(const char *who);
/// Off again (tests): nothing is read or written, nothing is known.
void record_disable();

/// This player's entries, oldest first: read from its file at the first
/// call after record_enable (a missing or damaged file reads as none or as
/// the lines that read well), then kept in memory.
const std::vector<RecordEntry> &record_entries();
/// The entry of the player's file of name `name` (CP437), `size` bytes and
/// property bytes `props`, or null when the record does not know it.
const RecordEntry *record_find(const char *name, uint32_t size, const unsigned char props[4]);

/// The entries of the files sent from the PC file at host path `source`,
/// newest first.
std::vector<const RecordEntry *> record_sent_from(const std::string &source);

/// Notes that the PC file at DOS path `dos_source` has just been stored on
/// the player as its file `name`, the player's directory as the link holds
/// it now (the entry of that name gives the key). Reads the file's tags and
/// probes it for the exact play time and mean bit rate (a converted song's
/// rate is that of its frames); `fill` is the id of the fill that sent it,
/// "" otherwise. 1 when written (or off); else 0 with the reason in `why`
/// (the upload stands all the same).
int record_stored(const char *name, const char *dos_source, const char *fill = "",
                  char *why = nullptr, size_t n = 0);

/// The record's text, and its reading, for the file and for tests: the
/// entries as the file holds them; lines that do not read are passed over.
std::string record_text(const std::string &who, const std::vector<RecordEntry> &entries);
std::vector<RecordEntry> record_parse(const std::string &text, const std::string &who);
