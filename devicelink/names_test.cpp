// The player's rules for a file name: what an entry may hold, when two names
// are one letter case aside, and which names a download may write.
#include "devicelink/names.h"

#include <gtest/gtest.h>

#include <string>

#include "devicelink/crio.h"

namespace {

TEST(PlayerNames, WhatAnEntryMayHold) {
  char why[128];
  const std::string n99(99, 'n'), n100(100, 'n');
  EXPECT_EQ(1, name_storable("a", why, sizeof why));
  EXPECT_EQ(1, name_storable(n99.c_str(), why, sizeof why));
  EXPECT_EQ(1, name_storable("ab:cd.mp3", why, sizeof why));
  EXPECT_EQ(0, name_storable("", why, sizeof why));
  EXPECT_STREQ("no file name to store on the device", why);
  EXPECT_EQ(0, name_storable(n100.c_str(), why, sizeof why));
  // The reason keeps the name's end, and fits its buffer whole.
  const std::string tail = "n' too long for the device (99 characters at most)";
  const std::string t = why;
  EXPECT_EQ(0u, t.find("name of '...nnn")) << t;
  EXPECT_EQ(t.size() - tail.size(), t.rfind(tail)) << t;
  EXPECT_EQ(127u, t.size());
}

TEST(PlayerNames, AlikeIsLetterCaseAsideAndNothingElse) {
  struct Case {
    const char *a, *b;
    int alike;
  } cases[] = {
      {"song.mp3", "SONG.MP3", 1},   {"Song.mp3", "song.mp3", 1},
      {"ab:cd.mp3", "AB:CD.mp3", 1}, {"song.mp3", "song.mp", 0},
      {"\x82t\x82", "\x90t\x90", 0},  // CP437 letters compare by value
      {"??.mp3", "??.mp3", 1},       {"a", "", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(c.alike, names_alike(c.a, c.b)) << c.a << " " << c.b;
}

TEST(PlayerNames, ADownloadWritesOnlyAPlainFileNameLeadingBackToItsFile) {
  const char *plain[] = {"ab:cd.mp3", "1: intro.mp3", "...", "?.mp3", ".hidden", "a b"};
  for (const char *n : plain) {
    char out[CRIO_SIZE_NAME + 1], why[256];
    ASSERT_EQ(1, pc_file_name(n, out, sizeof out, why, sizeof why)) << n;
    EXPECT_STREQ(n, out);
  }
  // Empty, the directories, a path, a drive: the last part would be another name.
  const char *refused[] = {"", ".", "..", "../evil", "sub/evil", "..\\evil", "d:evil", "a:b", "x/"};
  for (const char *n : refused) {
    char out[CRIO_SIZE_NAME + 1] = "x", why[256];
    EXPECT_EQ(0, pc_file_name(n, out, sizeof out, why, sizeof why)) << n;
    EXPECT_EQ(std::string("cannot copy '") + n + "': not a plain file name", why);
    EXPECT_STREQ("", out);
  }
}

}  // namespace
