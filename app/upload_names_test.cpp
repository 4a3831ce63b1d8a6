// The names a batch gives its songs on the player.
#include "app/upload_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(UploadNames, EachSongGetsAStorableNameOfItsOwn) {
  const std::string title = "01 " + std::string(120, 't') + ".mp3";
  // 99 bytes less 4 for ".mp3" and 1 for "~" leave 94 for the stem: "01 " and 91 letters.
  const std::string cut = "01 " + std::string(91, 't') + "~.mp3";
  // The number's 4 bytes come out of the stem as well, so the wanted name is cut afresh to 90
  // bytes, not the first result extended.
  const std::string cut2 = "01 " + std::string(87, 't') + "~ (2).mp3";
  const std::string spaced = "02 " + std::string(90, 'w') + "      and more.flac";
  const struct {
    const char *what;
    std::vector<std::string> wanted;  // in the batch's order
    // Compared byte for byte: case is folded only to find twins, so "01 intro.MP3" keeps its own
    // letters and still counts as the third.
    std::vector<std::string> given;
  } cases[] = {
      {"names of their own stay", {"01 Intro.mp3", "02 Song.mp3"}, {"01 Intro.mp3", "02 Song.mp3"}},
      {"twins are numbered before the extension",
       {"01 Intro.mp3", "01 Intro.mp3", "01 intro.MP3"},
       {"01 Intro.mp3", "01 Intro (2).mp3", "01 intro (3).MP3"}},
      {"a number a PC name has already is passed over",
       {"a (2).mp3", "a.mp3", "a.mp3"},
       {"a (2).mp3", "a.mp3", "a (3).mp3"}},
      {"no extension", {"track", "track"}, {"track", "track (2)"}},
      {"a dot in the words is no extension",
       {"Mr. Jones and me", "Mr. Jones and me"},
       {"Mr. Jones and me", "Mr. Jones and me (2)"}},
      {"99 bytes stay whole", {std::string(95, 'x') + ".mp3"}, {std::string(95, 'x') + ".mp3"}},
      {"100 bytes lose the end of the title",
       {std::string(96, 'x') + ".mp3"},
       {std::string(94, 'x') + "~.mp3"}},
      {"a long twin keeps its number inside 99 bytes", {title, title}, {cut, cut2}},
      {"spaces before the cut go", {spaced}, {"02 " + std::string(90, 'w') + "~.flac"}},
      {"two long names alike in their start",
       {title, "01 " + std::string(120, 't') + " live.mp3"},
       {cut, cut2}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh for each case, since names given stay taken: "01 Intro.mp3" from the first case would
    // otherwise start the second at " (2)".
    UploadNames names;
    std::vector<std::string> given;
    for (const std::string &w : c.wanted) {
      given.push_back(names.give(w));
      EXPECT_LE(given.back().size(), 99u);
    }
    EXPECT_EQ(c.given, given);
  }
}

TEST(UploadNames, NamesTakenFirstAreNeverGiven) {
  UploadNames names;
  names.take("Song.mp3");
  EXPECT_TRUE(names.taken("SONG.mp3"));
  // The unnumbered try folds to the name taken above, so 2 is the first free number.
  EXPECT_EQ("song (2).mp3", names.give("song.mp3"));
  EXPECT_EQ("", names.give(""));
  // An empty wanted name returns before anything is taken.
  EXPECT_FALSE(names.taken(""));
}

}  // namespace
