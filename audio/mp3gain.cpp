// A Layer III stream's global gain moved by whole steps, frame by frame.
#include "audio/mp3gain.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/mpeg.h"

namespace {

const long RATES[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// One frame's header as the walk needs it.
struct Frame {
  size_t size;      // bytes of the frame
  size_t side;      // offset of its side info (after the header and any CRC)
  size_t side_n;    // bytes of its side info
  int version;      // 1, 2 or 25
  int layer;        // 1 .. 3
  int channels;     // 1 or 2
  int crc;          // 1 when a CRC follows the header
  int free_format;  // 1 for bit rate index 0
};

// Reads the header at p (4 bytes there): 1, or 0 when it is none.
int header_at(const unsigned char *p, Frame *f) {
  const int vbits = p[1] >> 3 & 3, lbits = p[1] >> 1 & 3;
  const int br = p[2] >> 4, sr = p[2] >> 2 & 3;
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0 || vbits == 1 || lbits == 0 || br == 15 || sr == 3)
    return 0;
  f->version = vbits == 3 ? 1 : vbits == 2 ? 2 : 25;
  f->layer = 4 - lbits;
  f->channels = (p[3] >> 6) == 3 ? 1 : 2;
  f->crc = (p[1] & 1) == 0;
  f->free_format = br == 0;
  f->side = f->crc ? 6 : 4;
  f->side_n = f->version == 1 ? (f->channels == 1 ? 17 : 32) : (f->channels == 1 ? 9 : 17);
  const long rate = RATES[f->version == 1 ? 0 : f->version == 2 ? 1 : 2][sr];
  const long kbps = mpeg_kbps(f->version, f->layer, br);
  const long pad = p[2] >> 1 & 1;
  if (f->layer == 1)
    f->size = static_cast<size_t>((12000 * kbps / rate + pad) * 4);
  else if (f->layer == 3 && f->version != 1)
    f->size = static_cast<size_t>(72000 * kbps / rate + pad);
  else
    f->size = static_cast<size_t>(144000 * kbps / rate + pad);
  return 1;
}

unsigned get_bits(const unsigned char *p, size_t at, int n) {
  unsigned v = 0;
  for (int i = 0; i < n; i++, at++) v = v << 1 | (p[at / 8] >> (7 - at % 8) & 1);
  return v;
}

void set_bits(unsigned char *p, size_t at, int n, unsigned v) {
  for (int i = n - 1; i >= 0; i--, at++) {
    const auto bit = static_cast<unsigned char>(0x80 >> (at % 8));
    if (v >> i & 1)
      p[at / 8] = static_cast<unsigned char>(p[at / 8] | bit);
    else
      p[at / 8] = static_cast<unsigned char>(p[at / 8] & ~bit);
  }
}

// The granules of a frame's side info: their count, and for each the bit
// offset of its part2_3_length (its global gain 21 bits on).
int granules(const Frame &f, size_t at[4]) {
  const int nch = f.channels;
  if (f.version == 1) {
    const size_t base = 9 + (nch == 1 ? 5 : 3) + 4 * static_cast<size_t>(nch);
    for (int g = 0; g < 2 * nch; g++) at[g] = base + static_cast<size_t>(g) * 59;
    return 2 * nch;
  }
  const size_t base = 8 + (nch == 1 ? 1 : 2);
  for (int c = 0; c < nch; c++) at[c] = base + static_cast<size_t>(c) * 63;
  return nch;
}

constexpr size_t GAIN_AT = 21;  // the global gain's offset in a granule's fields

// The CRC-16 (0x8005, from all ones) of a Layer III frame: the header's
// last two bytes, then the side info.
unsigned frame_crc(const unsigned char *p, const Frame &f) {
  unsigned crc = 0xFFFF;
  auto add = [&crc](unsigned char byte) {
    for (int i = 7; i >= 0; i--) {
      const unsigned top = (crc >> 15 ^ static_cast<unsigned>(byte >> i)) & 1;
      crc = (crc << 1) & 0xFFFF;
      if (top) crc ^= 0x8005;
    }
  };
  add(p[2]);
  add(p[3]);
  for (size_t i = 0; i < f.side_n; i++) add(p[f.side + i]);
  return crc;
}

// The encoder's tag frame (its "Xing" or "Info" right after the side info)
// guards its first 190 bytes with a CRC-16 of its own (0x8005 reflected,
// from 0) in the two bytes after them.
constexpr size_t TAG_CRC_AT = 190;

unsigned tag_crc(const unsigned char *p) {
  unsigned crc = 0;
  for (size_t i = 0; i < TAG_CRC_AT; i++) {
    crc ^= p[i];
    for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// Whether frame p (of header f) is an encoder's tag frame whose own CRC
// holds: it is then computed again once its side info changed.
bool tag_frame(const unsigned char *p, const Frame &f) {
  const size_t at = f.side + f.side_n;
  if (f.size < TAG_CRC_AT + 2 || at + 4 > f.size) return false;
  if (memcmp(p + at, "Xing", 4) != 0 && memcmp(p + at, "Info", 4) != 0) return false;
  return tag_crc(p) == (static_cast<unsigned>(p[TAG_CRC_AT]) << 8 | p[TAG_CRC_AT + 1]);
}

// Whether the `left` bytes at p begin with a tag that stands after a
// stream's last frame: ID3v1, APE or Lyrics3.
bool tag_at(const unsigned char *p, size_t left) {
  for (const char *tag : {"TAG", "APETAGEX", "LYRICSBEGIN"}) {
    const size_t n = strlen(tag);
    if (left >= n && memcmp(p, tag, n) == 0) return true;
  }
  return false;
}

// Walks the frames of buf, calling `each(frame bytes, frame, whole)` for
// every one whose side info is whole (`whole`: the frame too): 1 when the walk ends at the buffer's
// end (a last frame cut short, fewer bytes than a header or a tag ending it), else 0 with the
// reason.
template <typename Byte, typename Each>
int walk(Byte *buf, size_t len, Each each, char *why, size_t n) {
  size_t pos = 0;
  while (len - pos >= 4) {
    Frame f;
    if (tag_at(buf + pos, len - pos)) break;
    if (!header_at(buf + pos, &f)) {
      snprintf(why, n, "no frame at byte %zu", pos);
      return 0;
    }
    if (f.layer != 3) {
      snprintf(why, n, "Layer %s", f.layer == 1 ? "I" : "II");
      return 0;
    }
    if (f.free_format) {
      snprintf(why, n, "free format");
      return 0;
    }
    if (len - pos < f.side + f.side_n) break;  // the last frame, cut short
    each(buf + pos, f, len - pos >= f.size);
    if (len - pos < f.size) break;
    pos += f.size;
  }
  return 1;
}

}  // namespace

int mp3_gain_walk(const unsigned char *buf, size_t len, Mp3GainWalk *w, char *why, size_t n) {
  *w = {0, 256, -1, 0, 0, 0};
  int ok = walk(
      buf, len,
      [w](const unsigned char *p, const Frame &f, bool) {
        if (w->frames++ == 0) {
          w->version = f.version;
          w->channels = f.channels;
        }
        w->crc |= f.crc;
        size_t at[4];
        const int count = granules(f, at);
        const unsigned char *side = p + f.side;
        for (int g = 0; g < count; g++) {
          if (get_bits(side, at[g], 12) == 0) continue;  // codes nothing
          const int gain = static_cast<int>(get_bits(side, at[g] + GAIN_AT, 8));
          w->min_gain = std::min(w->min_gain, gain);
          w->max_gain = std::max(w->max_gain, gain);
        }
      },
      why, n);
  if (ok && w->frames == 0) {
    snprintf(why, n, "no frame");
    ok = 0;
  }
  return ok;
}

int mp3_gain_limit(const Mp3GainWalk &walk, int want) {
  if (walk.max_gain < 0) return want;
  return std::clamp(want, -walk.min_gain, 255 - walk.max_gain);
}

void mp3_gain_apply(unsigned char *buf, size_t len, int steps) {
  char why[64];
  walk(
      buf, len,
      [steps](unsigned char *p, const Frame &f, bool whole) {
        const bool tag = whole && tag_frame(p, f);
        unsigned char *side = p + f.side;
        size_t at[4];
        const int count = granules(f, at);
        for (int g = 0; g < count; g++) {
          const int gain = static_cast<int>(get_bits(side, at[g] + GAIN_AT, 8)) + steps;
          const int to = get_bits(side, at[g], 12) == 0 ? gain & 0xFF : std::clamp(gain, 0, 255);
          set_bits(side, at[g] + GAIN_AT, 8, static_cast<unsigned>(to));
        }
        // The CRC is computed again rather than the song left as it is: it
        // covers only the header's last bytes and the side info, all here.
        if (f.crc) {
          const unsigned crc = frame_crc(p, f);
          p[4] = static_cast<unsigned char>(crc >> 8);
          p[5] = static_cast<unsigned char>(crc & 0xFF);
        }
        if (tag) {
          const unsigned crc = tag_crc(p);
          p[TAG_CRC_AT] = static_cast<unsigned char>(crc >> 8);
          p[TAG_CRC_AT + 1] = static_cast<unsigned char>(crc & 0xFF);
        }
      },
      why, sizeof why);
}

int mp3_first_gains(const unsigned char *buf, size_t len, unsigned char out[4]) {
  Frame f;
  if (len < 4 || !header_at(buf, &f) || f.layer != 3 || len < f.side + f.side_n) return 0;
  size_t at[4];
  const int count = granules(f, at);
  for (int g = 0; g < count; g++)
    out[g] = static_cast<unsigned char>(get_bits(buf + f.side, at[g] + GAIN_AT, 8));
  return count;
}
