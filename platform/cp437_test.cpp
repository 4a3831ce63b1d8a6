// The CP437 table and the conversions to and from UTF-8.
#include "platform/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

// The C library's IBM437 converter agrees with the table on every printable
// byte; it only differs on 0x00-0x1F and 0x7F, where it has control codes.
TEST(Cp437Test, PrintableBytesAgreeWithTheLibraryConverter) {
  iconv_t cd = iconv_open("UTF-8", "IBM437");
  ASSERT_NE(reinterpret_cast<iconv_t>(-1), cd);
  for (int b = 0x20; b < 256; b++) {
    if (b == 0x7F) continue;
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char *ip = in, *op = out;
    size_t il = 1, ol = sizeof out;
    ASSERT_NE(static_cast<size_t>(-1), iconv(cd, &ip, &il, &op, &ol)) << b;
    std::string mine;
    cp437_append_utf8(&mine, static_cast<unsigned char>(b));
    EXPECT_EQ(std::string(out, static_cast<size_t>(op - out)), mine) << "byte " << b;
  }
  iconv_close(cd);
}

TEST(Cp437Test, LowBytesAreThePcGlyphs) {
  EXPECT_EQ("\u263A", cp437_to_utf8("\x01"));
  EXPECT_EQ("\u263B\u2665", cp437_to_utf8("\x02\x03"));
  EXPECT_EQ("\u25BA", cp437_to_utf8("\x10"));
  EXPECT_EQ("\u25B2\u25BC", cp437_to_utf8("\x1E\x1F"));
  EXPECT_EQ("\u2302", cp437_to_utf8("\x7F"));
  EXPECT_EQ("\u2554\u2550\u2557", cp437_to_utf8("\xC9\xCD\xBB"));
}

TEST(Cp437Test, EveryByteSurvivesTheRoundTrip) {
  for (int b = 1; b < 256; b++) {
    char s[2] = {static_cast<char>(b), 0};
    std::string back;
    EXPECT_EQ(1, utf8_to_cp437(cp437_to_utf8(s).c_str(), &back)) << b;
    EXPECT_EQ(std::string(s), back) << b;
  }
}

TEST(Cp437Test, Utf8ToCp437) {
  struct Case {
    const char *in;
    const char *out;
    int exact;
  } cases[] = {
      {"plain.mp3", "plain.mp3", 1},
      {"caf\u00e9", "caf\x82", 1},
      {"Beyonc\u00e9 \u2013 Halo.mp3", "Beyonc\x82 ? Halo.mp3", 0},
      {"\U0001F3B5 song", "? song", 0},
      {"\u263A", "\x01", 1},
      {"ctl\x01", "ctl\x01", 1},
      // Not UTF-8: the bytes pass through as they are.
      {"caf\xe9", "caf\xe9", 1},
      {"\xff\xfe"
       "A",
       "\xff\xfe"
       "A",
       1},
      {"cut\xc3", "cut\xc3", 1},
      {"\xc0\xaf", "\xc0\xaf", 1},          // overlong '/'
      {"\xed\xa0\x80", "\xed\xa0\x80", 1},  // surrogate
  };
  for (const Case &c : cases) {
    std::string out;
    EXPECT_EQ(c.exact, utf8_to_cp437(c.in, &out)) << c.in;
    EXPECT_EQ(std::string(c.out), out) << c.in;
  }
}

TEST(Cp437Test, Utf8Validity) {
  EXPECT_EQ(1, utf8_valid("Beyonc\u00e9 \u2013 \U0001F3B5"));
  EXPECT_EQ(0, utf8_valid("caf\xe9"));
  EXPECT_EQ(0, utf8_valid("\xf4\x90\x80\x80"));  // past U+10FFFF
  unsigned char c;
  EXPECT_EQ(0, unicode_to_cp437(0x2013, &c));
  EXPECT_EQ('?', c);
  EXPECT_EQ(1, unicode_to_cp437(0x00A0, &c));
  EXPECT_EQ(0xFF, c);
}

}  // namespace
