// The track and disc numbers of an ID3v2 tag, read here from the tag's
// frames: a folder of MP3s is put in album order without TagLib opening
// each file (a few reads at the start of the file, which the probe reads
// next anyway). A song's album numbers are kept in the library index.
#include <cstdint>
#include <cstring>
#include <string>

#include "audio/libindex.h"
#include "audio/libs.h"
#include "audio/probe_input.h"
#include "audio/tags.h"

namespace {

uint32_t syncsafe(const unsigned char *b) {
  return (uint32_t)(b[0] & 0x7F) << 21 | (uint32_t)(b[1] & 0x7F) << 14 |
         (uint32_t)(b[2] & 0x7F) << 7 | (b[3] & 0x7F);
}

uint32_t big_endian(const unsigned char *b, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; i++) v = v << 8 | b[i];
  return v;
}

// The leading number of a text frame's body ("3/12" in any of the four
// encodings: the digits are ASCII, the UTF-16 forms put a zero byte beside
// each), 0 when it begins with none.
int leading_number(const unsigned char *body, size_t n) {
  int v = 0;
  bool digits = false;
  for (size_t i = 1; i < n; i++) {  // body[0]: the text's encoding
    const unsigned char c = body[i];
    if (c == 0 || ((c == 0xFF || c == 0xFE) && !digits)) continue;  // UTF-16's zeros and BOM
    if (c < '0' || c > '9') break;
    digits = true;
    if (v < 100000) v = v * 10 + (c - '0');
  }
  return digits ? v : 0;
}

// The numbers of the ID3v2 tag the open input begins with, as
// audio_id3_numbers says them.
int id3_numbers_in(const ProbeInput &in, int *track, int *disc) {
  unsigned char h[10];
  int ok = 0;
  // An unsynchronised tag (a v2.3 flag over the whole tag) is left to TagLib.
  if (input_read(&in, 0, h, sizeof h) == sizeof h && memcmp(h, "ID3", 3) == 0 && h[3] >= 2 &&
      h[3] <= 4 && !(h[5] & 0x80)) {
    ok = 1;
    const int v = h[3];
    const uint64_t end = 10 + (uint64_t)syncsafe(h + 6);
    uint64_t at = 10;
    unsigned char x[4];
    if (v >= 3 && (h[5] & 0x40) && input_read(&in, 10, x, 4) == 4)
      at += v == 4 ? syncsafe(x) : 4 + big_endian(x, 4);
    const size_t head = v == 2 ? 6 : 10;
    unsigned char f[10], body[64];
    while (at + head <= end && input_read(&in, at, f, head) == head && f[0] != 0) {
      const uint32_t len = v == 2   ? big_endian(f + 3, 3)
                           : v == 3 ? big_endian(f + 4, 4)
                                    : syncsafe(f + 4);
      const bool plain = v == 2 || f[9] == 0;  // not compressed, encrypted or grouped
      const bool is_track = v == 2 ? memcmp(f, "TRK", 3) == 0 : memcmp(f, "TRCK", 4) == 0;
      const bool is_disc = v == 2 ? memcmp(f, "TPA", 3) == 0 : memcmp(f, "TPOS", 4) == 0;
      if (plain && (is_track || is_disc)) {
        const size_t n = input_read(&in, at + head, body, len < sizeof body ? len : sizeof body);
        (is_track ? *track : *disc) = leading_number(body, n);
      }
      at += head + len;
    }
  }
  return ok;
}

}  // namespace

int audio_id3_numbers(const char *path, int *track, int *disc) {
  *track = *disc = 0;
  ProbeInput in;
  char why[256];
  if (!input_open(path, &in, why, sizeof why)) return 0;
  const int ok = id3_numbers_in(in, track, disc);
  input_close(&in);
  return ok;
}

void audio_album_numbers(const char *path, int *track, int *disc) {
  std::string host;
  SongKey key;
  SongFacts facts;
  const int indexed = library_find(path, &host, &key, &facts);
  // As for the tags: without the module no answer is taken from the index.
  if (indexed && (facts.has & FACT_NUMBERS) && audio_libs(nullptr, 0)) {
    *track = facts.track;
    *disc = facts.disc;
    return;
  }
  *track = *disc = 0;
  ProbeInput in;
  char why[256];
  if (!input_open(path, &in, why, sizeof why)) return;
  bool known = in.size == key.size;  // read in the file as it stood
  const int id3 = id3_numbers_in(in, track, disc);
  input_close(&in);
  if (!id3) {
    // audio_read_tags keeps what it read in the index itself: the entry is
    // taken again below, so that its tags are not lost.
    AudioTags t;
    if (audio_read_tags(path, &t)) {
      *track = t.track;
      *disc = t.disc;
    }
    known = known && audio_libs(nullptr, 0);
  }
  SongKey now;
  if (!indexed || !known || !library_find(path, &host, &now, &facts) || !(now == key)) return;
  facts.track = *track;
  facts.disc = *disc;
  facts.has |= FACT_NUMBERS;
  library_keep(host, key, facts);
}
