// Track and disc numbers read straight from an ID3v2 tag's frames.
#include <gtest/gtest.h>

#include <string>

#include "audio/tags.h"
#include "audio/test_audio.h"
#include "platform/test_support.h"

namespace {

std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
// Seven bits go in each byte, so the top bit stays clear: 200 becomes 0, 0, 1, 72.
std::string syncsafe(uint32_t v) {
  return {char(v >> 21 & 0x7F), char(v >> 14 & 0x7F), char(v >> 7 & 0x7F), char(v & 0x7F)};
}
// A frame of version 3 or 4: id, size, flags (`flags2` the second byte), body.
std::string frame(int version, const char *id, const std::string &body, char flags2 = 0) {
  const uint32_t n = static_cast<uint32_t>(body.size());
  return std::string(id) + (version == 4 ? syncsafe(n) : be32(n)) + std::string(1, '\0') + flags2 +
         body;
}
// Version 2.2 frames have a three-letter id, a three-byte size and no flags, which makes a 6-byte
// head instead of 10.
std::string frame22(const char *id, const std::string &body) {
  const uint32_t n = static_cast<uint32_t>(body.size());
  return std::string(id) + char(n >> 16) + char(n >> 8) + char(n) + body;
}
// The size in the header covers frames and padding but not the 10 header bytes. The zero padding
// also ends the walk over the frames, since the reader stops at an id that begins with a zero
// byte.
std::string tag(int version, const std::string &frames, char flags = 0, size_t padding = 20) {
  const std::string all = frames + std::string(padding, '\0');
  return std::string("ID3") + char(version) + '\0' + flags +
         syncsafe(static_cast<uint32_t>(all.size())) + all;
}

TEST(Id3Numbers, TrackAndDiscFromTheTagsFrames) {
  using std::string;
  // Encoding byte 1, the BOM, then "12" in little-endian UTF-16. The lengths are given because the
  // text holds zero bytes, and the literals are split so that \0 does not take the digit after it
  // into an octal escape.
  const string utf16 = string("\x01\xFF\xFE", 3) + string(
                                                       "1\0"
                                                       "2\0",
                                                       4);
  // ok says whether a tag was there to read, not whether a number was found: a tag without numbers
  // gives 1, 0, 0. The file cut at 21 bytes keeps the tag header (10), the frame header (10) and
  // the encoding byte, so no digit is left to read.
  const struct {
    const char *what;
    string bytes;
    int ok, track, disc;
  } cases[] = {
      {"v2.3 \"3/12\" and \"2/2\"",
       tag(3, frame(3, "TIT2", string("\0Song", 5)) +
                  frame(3, "TRCK",
                        string("\0"
                               "3/12",
                               5)) +
                  frame(3, "TPOS",
                        string("\0"
                               "2/2",
                               4))),
       1, 3, 2},
      {"v2.4, UTF-8, a syncsafe size",
       tag(4, frame(4, "TPOS", string("\3") + "1") + frame(4, "TRCK", string("\3") + "007")), 1, 7,
       1},
      {"v2.2",
       tag(2, frame22("TRK", string("\0"
                                    "5",
                                    2)) +
                  frame22("TPA", string("\0"
                                        "1",
                                        2))),
       1, 5, 1},
      {"UTF-16 with its BOM", tag(3, frame(3, "TRCK", utf16)), 1, 12, 0},
      {"no number in the text", tag(3, frame(3, "TRCK", string("\0A side", 7))), 1, 0, 0},
      {"a tag without them", tag(3, frame(3, "TIT2", string("\0Song", 5))), 1, 0, 0},
      {"a compressed frame is passed over",
       tag(3, frame(3, "TRCK",
                    string("\0"
                           "4",
                           2),
                    '\x80')),
       1, 0, 0},
      {"a frame running past the file",
       tag(3, frame(3, "TRCK",
                    string("\0"
                           "9",
                           2)))
           .substr(0, 21),
       1, 0, 0},
      {"an unsynchronised tag is TagLib's",
       tag(3,
           frame(3, "TRCK",
                 string("\0"
                        "4",
                        2)),
           '\x80'),
       0, 0, 0},
      {"no tag", test_mp3_tone(0.1, 128), 0, 0, 0},
      {"not even a header", "ID3", 0, 0, 0},
  };
  TempDrive drive;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The file's bytes: the cut ones alone, the others before a song.
    const bool cut = c.bytes.size() < 32;
    // The shortest whole tag here is 42 bytes (10 of header, a 12-byte frame, 20 of padding), so
    // the limit of 32 picks out just the 21-byte and 3-byte cases. A song after those would supply
    // the very bytes they are meant to lack.
    drive.put("a.mp3", cut ? c.bytes : c.bytes + test_mp3_tone(0.1, 128));
    // Starting at -1 shows that the zeros expected below were written by the call, even when it
    // returns 0.
    int track = -1, disc = -1;
    EXPECT_EQ(c.ok, audio_id3_numbers("c:/a.mp3", &track, &disc));
    EXPECT_EQ(c.track, track);
    EXPECT_EQ(c.disc, disc);
  }
  int track = -1, disc = -1;
  // A file that cannot be opened gives the same 0 as one without a tag.
  EXPECT_EQ(0, audio_id3_numbers("c:/none.mp3", &track, &disc));
}

}  // namespace
