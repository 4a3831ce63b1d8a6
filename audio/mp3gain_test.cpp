// The global gain rewrite on frames put together by hand: each granule's
// field moved and every other bit kept, in mono and stereo, MPEG-1 and
// MPEG-2, with and without a CRC, and the limits of the 8-bit field.
#include "audio/mp3gain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/test_audio.h"

namespace {

// A CRC-16 of the MPEG kind (0x8005, from all ones), byte by byte through a
// table: made apart from the rewrite's own, checked on its standard text.
unsigned crc16(const std::vector<unsigned char> &bytes) {
  static unsigned table[256];
  if (!table[1])
    for (unsigned b = 0; b < 256; b++) {
      unsigned c = b << 8;
      for (int i = 0; i < 8; i++) c = (c & 0x8000) ? (c << 1 ^ 0x8005) & 0xFFFF : c << 1 & 0xFFFF;
      table[b] = c;
    }
  unsigned crc = 0xFFFF;
  for (unsigned char b : bytes) crc = (crc << 8 & 0xFFFF) ^ table[(crc >> 8 ^ b) & 0xFF];
  return crc;
}

struct Shape {
  int version;  // 1 or 2
  bool mono, crc;
};

size_t side_bytes(const Shape &s) {
  return s.version == 1 ? (s.mono ? 17 : 32) : (s.mono ? 9 : 17);
}
int granule_count(const Shape &s) {
  return (s.version == 1 ? 2 : 1) * (s.mono ? 1 : 2);
}
// Bit offset of granule g's fields in the side info.
size_t granule_at(const Shape &s, int g) {
  const int nch = s.mono ? 1 : 2;
  if (s.version == 1) return 9 + (s.mono ? 5 : 3) + 4 * nch + 59 * g;
  return 8 + (s.mono ? 1 : 2) + 63 * g;
}

void put_bits(std::vector<unsigned char> &b, size_t byte0, size_t at, int n, unsigned v) {
  for (int i = 0; i < n; i++, at++) {
    const unsigned char bit = static_cast<unsigned char>(0x80 >> (at % 8));
    if (v >> (n - 1 - i) & 1)
      b[byte0 + at / 8] |= bit;
    else
      b[byte0 + at / 8] &= static_cast<unsigned char>(~bit);
  }
}

// One 128 kbit/s frame (MPEG-1 at 44.1 kHz, MPEG-2 at 22.05 kHz) whose side
// info is reproducible noise but for the granules' part2_3_length (`p23`,
// 0 for a granule that codes nothing) and global gain (`gains`).
std::vector<unsigned char> frame(const Shape &s, const std::vector<int> &gains,
                                 const std::vector<int> &p23, unsigned seed) {
  const size_t size = 417;  // 144000 * 128 / 44100, and 72000 * 128 / 22050
  std::vector<unsigned char> b(size);
  for (size_t i = 0; i < size; i++)
    b[i] = static_cast<unsigned char>((seed = seed * 1103515245 + 12345) >> 16);
  b[0] = 0xFF;
  b[1] = static_cast<unsigned char>((s.version == 1 ? 0xFA : 0xF2) | (s.crc ? 0 : 1));
  b[2] = s.version == 1 ? 0x90 : 0xC0;  // 128 kbit/s, the first rate, no padding
  b[3] = static_cast<unsigned char>(s.mono ? 0xC4 : 0x44);
  const size_t side = s.crc ? 6 : 4;
  for (int g = 0; g < granule_count(s); g++) {
    put_bits(b, side, granule_at(s, g), 12, static_cast<unsigned>(p23[static_cast<size_t>(g)]));
    put_bits(b, side, granule_at(s, g) + 21, 8,
             static_cast<unsigned>(gains[static_cast<size_t>(g)]));
  }
  if (s.crc) {
    std::vector<unsigned char> covered = {b[2], b[3]};
    covered.insert(covered.end(), b.begin() + 6, b.begin() + 6 + static_cast<long>(side_bytes(s)));
    const unsigned c = crc16(covered);
    b[4] = static_cast<unsigned char>(c >> 8);
    b[5] = static_cast<unsigned char>(c);
  }
  return b;
}

TEST(Mp3Gain, TheTestsCrcIsTheStandardOne) {
  const std::string t = "123456789";
  EXPECT_EQ(0xAEE7u, crc16(std::vector<unsigned char>(t.begin(), t.end())));
}

TEST(Mp3Gain, EachGranulesFieldMovesAndNothingElse) {
  const struct {
    Shape shape;
    std::vector<int> gains, p23;
    int want, steps;  // the steps asked, those the limit allows
    std::vector<int> after;
  } cases[] = {
      {{1, false, false}, {100, 120, 140, 160}, {900, 800, 700, 600}, 4, 4, {104, 124, 144, 164}},
      {{1, true, false}, {150, 151}, {300, 301}, -6, -6, {144, 145}},
      {{2, false, false}, {90, 200}, {50, 60}, 3, 3, {93, 203}},
      {{2, true, false}, {210}, {70}, -2, -2, {208}},
      {{1, false, true}, {100, 120, 140, 160}, {900, 800, 700, 600}, -3, -3, {97, 117, 137, 157}},
      {{2, true, true}, {180}, {44}, 5, 5, {185}},
      // The field's limits: no coded granule leaves 0..255.
      {{1, false, false}, {0, 120, 140, 255}, {1, 1, 1, 1}, 2, 0, {0, 120, 140, 255}},
      {{1, true, false}, {250, 10}, {1, 1}, 9, 5, {255, 15}},
      {{2, false, false}, {10, 40}, {1, 1}, -12, -10, {0, 30}},
      // A granule that codes nothing takes the steps modulo 256 and sets no
      // limit (the encoder's tag frame codes nothing, its fields 0).
      {{1, false, false}, {0, 0, 0, 0}, {0, 0, 0, 0}, -2, -2, {254, 254, 254, 254}},
      {{1, true, true}, {0, 200}, {0, 500}, 3, 3, {3, 203}},
  };
  for (size_t k = 0; k < std::size(cases); k++) {
    const auto &c = cases[k];
    std::vector<unsigned char> one = frame(c.shape, c.gains, c.p23, static_cast<unsigned>(k + 1));
    // Three frames, the last cut short past its side info, or (every other
    // case) whole, and a tag after them.
    const bool tagged = k % 2;
    std::vector<unsigned char> buf = one;
    buf.insert(buf.end(), one.begin(), one.end());
    buf.insert(buf.end(), one.begin(), tagged ? one.end() : one.begin() + 60);
    const size_t frames_end = buf.size();
    if (tagged) buf.insert(buf.end(), {'T', 'A', 'G', 0xFF, 0xFB, 0x90, 0x44});
    Mp3GainWalk w;
    char why[64] = "";
    ASSERT_EQ(1, mp3_gain_walk(buf.data(), buf.size(), &w, why, sizeof why)) << k << ": " << why;
    EXPECT_EQ(3, w.frames) << k;
    EXPECT_EQ(c.shape.crc ? 1 : 0, w.crc) << k;
    EXPECT_EQ(c.shape.mono ? 1 : 2, w.channels) << k;
    const int steps = mp3_gain_limit(w, c.want);
    EXPECT_EQ(c.steps, steps) << k;
    mp3_gain_apply(buf.data(), buf.size(), steps);
    std::vector<unsigned char> want = frame(c.shape, c.after, c.p23, static_cast<unsigned>(k + 1));
    for (size_t at : {size_t{0}, one.size(), 2 * one.size()}) {
      const size_t n = at == 2 * one.size() && !tagged ? 60 : one.size();
      EXPECT_TRUE(std::equal(want.begin(), want.begin() + static_cast<long>(n),
                             buf.begin() + static_cast<long>(at)))
          << k << ": the frame at " << at;
    }
    if (tagged) {
      const std::vector<unsigned char> tag = {'T', 'A', 'G', 0xFF, 0xFB, 0x90, 0x44};
      EXPECT_TRUE(std::equal(tag.begin(), tag.end(), buf.begin() + static_cast<long>(frames_end)))
          << k << ": the tag is left as it is";
    }
    unsigned char first[4];
    ASSERT_EQ(static_cast<int>(c.after.size()), mp3_first_gains(buf.data(), buf.size(), first))
        << k;
    for (size_t g = 0; g < c.after.size(); g++) EXPECT_EQ(c.after[g], first[g]) << k;
  }
}

// The encoder's tag frame (nothing coded, "Info" after the side info)
// guards its first 190 bytes with its own CRC: computed again where it held
// before, left alone where it did not.
TEST(Mp3Gain, AnEncodersTagFrameKeepsItsOwnCrc) {
  auto arc = [](const unsigned char *p, size_t n) {
    unsigned crc = 0;
    for (size_t i = 0; i < n; i++) {
      crc ^= p[i];
      for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
  };
  const std::string check = "123456789";
  EXPECT_EQ(0xBB3Du, arc(reinterpret_cast<const unsigned char *>(check.data()), 9));
  for (bool held : {true, false}) {
    std::vector<unsigned char> f = frame({1, false, false}, {0, 0, 0, 0}, {0, 0, 0, 0}, 3);
    memcpy(f.data() + 36, "Info", 4);
    const unsigned crc = arc(f.data(), 190) ^ (held ? 0 : 1);
    f[190] = static_cast<unsigned char>(crc >> 8);
    f[191] = static_cast<unsigned char>(crc);
    mp3_gain_apply(f.data(), f.size(), 2);
    unsigned char gains[4];
    ASSERT_EQ(4, mp3_first_gains(f.data(), f.size(), gains));
    EXPECT_EQ(2, gains[0]);
    const unsigned now = static_cast<unsigned>(f[190]) << 8 | f[191];
    EXPECT_EQ(held ? arc(f.data(), 190) : crc, now) << held;
  }
}

TEST(Mp3Gain, AStreamItCannotWalkIsSaid) {
  TestFrames layer2;
  layer2.layer = 2;
  layer2.count = 3;
  TestFrames free_format;
  free_format.kbps = 0;
  free_format.free_len = 300;
  free_format.count = 3;
  std::vector<unsigned char> good = frame({1, false, false}, {100, 100, 100, 100}, {9, 9, 9, 9}, 7);
  std::string junk(good.begin(), good.end());
  junk += "junk between frames";
  junk += junk.substr(0, good.size());
  const struct {
    std::string bytes;
    const char *why;
  } cases[] = {
      {test_mpeg_frames(layer2), "Layer II"},
      {test_mpeg_frames(free_format), "free format"},
      {junk, "no frame at byte 417"},
      {"", "no frame"},
  };
  for (const auto &c : cases) {
    Mp3GainWalk w;
    char why[64] = "";
    std::vector<unsigned char> buf(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(0, mp3_gain_walk(buf.data(), buf.size(), &w, why, sizeof why)) << c.why;
    EXPECT_STREQ(c.why, why);
    mp3_gain_apply(buf.data(), buf.size(), 3);
    if (c.bytes.compare(0, good.size(), junk, 0, good.size()) != 0) {  // none walked: none changed
      EXPECT_EQ(c.bytes, std::string(buf.begin(), buf.end())) << c.why;
    }
  }
}

}  // namespace
