// Playlists read from real temporary directories mapped as drives.
#include "session/playlist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/test_support.h"

namespace {

class PlaylistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drives_.mkdir("c/music/mix");
    drives_.mkdir("c/music/album");
    drives_.mkdir("d/more");
    dos::chdir("c:/music/mix");
  }

  // Writes `text` to the host file at `rel` below the temporary top.
  void put(const std::string &rel, const std::string &text) { drives_.put(rel, text); }

  // Reads a playlist; the songs as "path|name" and the reasons of the skipped entries.
  int read(const char *playlist) {
    songs_.clear();
    errors_.clear();
    notes_.clear();
    std::vector<PlaylistSong> s;
    int r = read_playlist(playlist, &s, &errors_, &notes_);
    for (const PlaylistSong &x : s) songs_.push_back(x.path + "|" + x.name);
    return r;
  }

  TempDrives drives_;
  const std::string top_ = drives_.root();
  std::vector<std::string> songs_;
  std::vector<std::string> errors_;
  std::vector<std::string> notes_;  // playlists listed that loop back
};

TEST(IsPlaylist, KnowsTheThreeExtensionsInAnyCase) {
  for (const char *n : {"a.m3u", "A.M3U", "mix.m3u8", "x.M3u8", "list.pls", "B.PLS"})
    EXPECT_EQ(1, is_playlist(n)) << n;
  for (const char *n : {"a.mp3", "m3u", "a.m3u.mp3", "a.pl", "a.m3", ".m3", ""})
    EXPECT_EQ(0, is_playlist(n)) << n;
}

// Relative (below, beside and above the playlist's directory), absolute on the
// host, on another drive, with backslashes; comments, #EXT, blank lines and
// CRLF ends skipped; order kept.
TEST_F(PlaylistTest, M3uListsRelativeAndAbsolutePathsInItsOrder) {
  put("c/music/mix/one.mp3", "1111");
  put("c/music/album/two.mp3", "2222");
  put("c/music/album/three.mp3", "3333");
  put("d/more/four.mp3", "4444");
  put("c/music/mix/list.m3u",
      "#EXTM3U\r\n#EXTINF:123,Someone - One\r\none.mp3\r\n\r\n   \r\n"
      "..\\album\\two.mp3\r\n# a comment\r\n" +
          top_ + "/c/music/album/three.mp3\r\nD:\\more\\four.mp3\r\n./one.mp3\r\n");
  EXPECT_EQ(1, read("list.m3u"));
  EXPECT_EQ(
      (std::vector<std::string>{"c:/music/mix/one.mp3|one.mp3", "c:/music/album/two.mp3|two.mp3",
                                "c:/music/album/three.mp3|three.mp3", "d:/more/four.mp3|four.mp3",
                                "c:/music/mix/one.mp3|one.mp3"}),
      songs_);
  EXPECT_TRUE(errors_.empty()) << errors_[0];
}

// Each unusable entry is reported with the playlist's name and skipped; the
// entries after it are still read.
TEST_F(PlaylistTest, UrlsMissingFilesAndDirectoriesAreReportedAndSkipped) {
  put("c/music/mix/ok.mp3", "ok");
  put("c/music/mix/Mix.M3U",
      "http://radio.example/stream\nmissing.mp3\n../album\nok.mp3\n"
      "file:///c/music/mix/ok.mp3\n" +
          std::string(PLAYLIST_MAX_LINE + 10, 'x') + "\n/nowhere/at/all.mp3\n");
  EXPECT_EQ(1, read("c:/music/mix/Mix.M3U"));
  EXPECT_EQ((std::vector<std::string>{"c:/music/mix/ok.mp3|ok.mp3"}), songs_);
  ASSERT_EQ(6u, errors_.size());
  EXPECT_EQ(
      "cannot open 'http://radio.example/stream' listed in 'Mix.M3U': a URL, not a file on this "
      "computer",
      errors_[0]);
  EXPECT_EQ("cannot open 'missing.mp3' listed in 'Mix.M3U'", errors_[1]);
  EXPECT_EQ("cannot open '../album' listed in 'Mix.M3U'", errors_[2]);
  EXPECT_EQ("cannot open 'file:///c/music/mix/ok.mp3' listed in 'Mix.M3U'", errors_[3]);
  EXPECT_EQ("cannot open '/nowhere/at/all.mp3' listed in 'Mix.M3U'", errors_[5]);
}

TEST_F(PlaylistTest, PastTenUnusableEntriesTheRestAreCountedInOneText) {
  std::string text;
  for (int i = 0; i < 25; i++) text += "lost" + std::to_string(i) + ".mp3\n";
  put("c/music/mix/ok.mp3", "ok");
  put("c/music/mix/old.m3u", text + "ok.mp3\n");
  EXPECT_EQ(1, read("old.m3u"));
  EXPECT_EQ((std::vector<std::string>{"c:/music/mix/ok.mp3|ok.mp3"}), songs_);
  ASSERT_EQ(11u, errors_.size());
  EXPECT_EQ("cannot open 'lost9.mp3' listed in 'old.m3u'", errors_[9]);
  EXPECT_EQ("15 more entries listed in 'old.m3u' cannot be opened", errors_[10]);
}

TEST_F(PlaylistTest, AMissingPlaylistIsReported) {
  EXPECT_EQ(0, read("gone.m3u"));
  EXPECT_TRUE(songs_.empty());
  EXPECT_EQ((std::vector<std::string>{"cannot open 'gone.m3u'"}), errors_);
}

// Names with characters beyond ASCII: UTF-8 in an .m3u8 (and a UTF-8 .m3u),
// CP437 bytes in an .m3u written on a DOS PC. The player name is the name as
// the disk panel lists it: CP437, "?" for a character CP437 lacks, and that
// name still opens its host file.
TEST_F(PlaylistTest, Utf8AndCp437EntriesGiveTheDiskPanelsNames) {
  put("c/music/mix/Caf\xC3\xA9.mp3", "cafe");        // Café
  put("c/music/mix/\xE2\x98\x83 snow.mp3", "snow");  // ☃ snow, no CP437 form
  put("c/music/mix/list.m3u8",
      "\xEF\xBB\xBF"
      "Caf\xC3\xA9.mp3\n\xE2\x98\x83 snow.mp3\n");
  put("c/music/mix/dos.m3u", "CAF\x82.MP3\nCaf\x82.mp3\nCaf\xC3\xA9.mp3\n");
  put("c/music/mix/bad.m3u8", "Caf\x82.mp3\n");

  EXPECT_EQ(1, read("list.m3u8"));
  ASSERT_EQ(2u, songs_.size());
  EXPECT_EQ("c:/music/mix/Caf\x82.mp3|Caf\x82.mp3", songs_[0]);
  EXPECT_EQ("c:/music/mix/? snow.mp3|? snow.mp3", songs_[1]);
  FILE *f = dos::fopen("c:/music/mix/? snow.mp3", "rb");
  ASSERT_NE(nullptr, f);
  char buf[8] = {};
  EXPECT_EQ(4u, dos::fread(buf, 1, sizeof buf, f));
  dos::fclose(f);
  EXPECT_STREQ("snow", buf);

  EXPECT_EQ(1, read("dos.m3u"));
  EXPECT_EQ((std::vector<std::string>{"c:/music/mix/Caf\x82.mp3|Caf\x82.mp3",
                                      "c:/music/mix/Caf\x82.mp3|Caf\x82.mp3"}),
            songs_);
  ASSERT_EQ(1u, errors_.size());
  EXPECT_EQ("cannot open 'CAF\x82.MP3' listed in 'dos.m3u'", errors_[0]);

  // An .m3u8 is UTF-8 only: a CP437 byte there is no character of the name.
  EXPECT_EQ(1, read("bad.m3u8"));
  EXPECT_TRUE(songs_.empty());
  EXPECT_EQ(1u, errors_.size());
}

// An .m3u or .pls entry that is not UTF-8 is Windows-1252 (Latin-1) text,
// what the players of the 1990s wrote, and failing that CP437: each finds the
// host file named in UTF-8. Windows-1252 comes first where both would name a
// file; a byte it has no character for (0x81) is CP437 at once. An .m3u8
// holds UTF-8 only.
TEST_F(PlaylistTest, EightBitEntriesAreWindows1252ThenCp437) {
  put("c/music/mix/Caf\xC3\xA9.mp3", "cafe");             // Café
  put("c/music/mix/Song \xE2\x80\x93 Live.mp3", "live");  // Song – Live
  put("c/music/mix/M\xC3\xBCller.mp3", "muller");         // Müller
  put("c/music/mix/\xC3\xA9t\xC3\xA9.mp3", "ete 1252");   // été
  put("c/music/mix/\xCE\x98t\xCE\x98.mp3", "ete cp437");  // ΘtΘ
  const std::string latin1 =
      "Caf\xE9.mp3\r\nSong \x96 Live.mp3\r\nM\x81ller.mp3\r\n\xE9t\xE9.mp3\r\n";
  put("c/music/mix/old.m3u", latin1);
  put("c/music/mix/old.pls", "[playlist]\r\nFile1=Caf\xE9.mp3\r\nFile2=M\x81ller.mp3\r\n");
  put("c/music/mix/old.m3u8", latin1);

  EXPECT_EQ(1, read("old.m3u"));
  ASSERT_EQ(4u, songs_.size()) << (errors_.empty() ? "" : errors_[0]);
  EXPECT_EQ("c:/music/mix/Caf\x82.mp3|Caf\x82.mp3", songs_[0]);
  EXPECT_EQ("c:/music/mix/M\x81ller.mp3|M\x81ller.mp3", songs_[2]);
  EXPECT_EQ("c:/music/mix/\x82t\x82.mp3|\x82t\x82.mp3", songs_[3]);
  EXPECT_TRUE(errors_.empty());
  // The song's DOS name opens the host file the playlist meant.
  const std::vector<std::string> held = {"cafe", "live", "muller", "ete 1252"};
  std::vector<PlaylistSong> s;
  std::vector<std::string> e;
  read_playlist("old.m3u", &s, &e);
  ASSERT_EQ(4u, s.size());
  for (size_t i = 0; i < s.size(); i++) {
    FILE *f = dos::fopen(s[i].path.c_str(), "rb");
    ASSERT_NE(nullptr, f) << s[i].path;
    char buf[16] = {};
    EXPECT_LT(0u, dos::fread(buf, 1, sizeof buf - 1, f));
    dos::fclose(f);
    EXPECT_EQ(held[i], buf) << s[i].path;
  }

  EXPECT_EQ(1, read("old.pls"));
  EXPECT_EQ((std::vector<std::string>{"c:/music/mix/Caf\x82.mp3|Caf\x82.mp3",
                                      "c:/music/mix/M\x81ller.mp3|M\x81ller.mp3"}),
            songs_);

  EXPECT_EQ(1, read("old.m3u8"));
  EXPECT_TRUE(songs_.empty());
  EXPECT_EQ(4u, errors_.size());
}

// file: URLs are local paths, percent-decoded, with or without "localhost",
// a Windows drive's among them; the decoded bytes follow the code page rules
// of the playlist. Other hosts, other schemes and an escaped zero byte are
// refused with the reason.
TEST_F(PlaylistTest, FileUrlsAreLocalPathsPercentDecoded) {
  put("c/music/mix/a b.mp3", "ab");
  put("c/music/mix/Caf\xC3\xA9.mp3", "cafe");
  put("d/more/four.mp3", "4444");
  const std::string dir = top_ + "/c/music/mix/";
  put("c/music/mix/urls.m3u", "file://" + dir + "a%20b.mp3\n" +               //
                                  "file://localhost" + dir + "a%20b.mp3\n" +  //
                                  "FILE://" + dir + "Caf%C3%A9.mp3\n" +       //
                                  "file://" + dir + "Caf%E9.mp3\n" +          //
                                  "file:" + dir + "a%2" + "0b.mp3\n" +        //
                                  "file:///D:/more/four.mp3\n" +              //
                                  "file://server/share/x.mp3\n" +             //
                                  "file://" + dir + "a%00b.mp3\n" +           //
                                  "file://" + dir + "gone.mp3\n" +            //
                                  "https://example.org/x.mp3\n");
  EXPECT_EQ(1, read("urls.m3u"));
  EXPECT_EQ((std::vector<std::string>{
                "c:/music/mix/a b.mp3|a b.mp3", "c:/music/mix/a b.mp3|a b.mp3",
                "c:/music/mix/Caf\x82.mp3|Caf\x82.mp3", "c:/music/mix/Caf\x82.mp3|Caf\x82.mp3",
                "c:/music/mix/a b.mp3|a b.mp3", "d:/more/four.mp3|four.mp3"}),
            songs_);
  EXPECT_EQ((std::vector<std::string>{
                "cannot open 'file://server/share/x.mp3' listed in 'urls.m3u': a file on another "
                "computer",
                "cannot open 'file://" + dir +
                    "a%00b.mp3' listed in 'urls.m3u': a file URL with a zero byte in its path",
                "cannot open 'file://" + dir + "gone.mp3' listed in 'urls.m3u'",
                "cannot open 'https://example.org/x.mp3' listed in 'urls.m3u': a URL, not a file "
                "on this computer"}),
            errors_);

  // In an .m3u8 the decoded bytes are UTF-8 only.
  put("c/music/mix/urls.m3u8", "file://" + dir + "Caf%E9.mp3\nfile://" + dir + "Caf%C3%A9.mp3\n");
  EXPECT_EQ(1, read("urls.m3u8"));
  EXPECT_EQ((std::vector<std::string>{"c:/music/mix/Caf\x82.mp3|Caf\x82.mp3"}), songs_);
  EXPECT_EQ(1u, errors_.size());
}

// FileN= lines in the order of N, whatever their order in the file, blanks
// around the "=" allowed as in any INI file; the other keys and sections
// ignored.
TEST_F(PlaylistTest, PlsTakesFileLinesInNumberOrder) {
  put("c/music/album/a.mp3", "a");
  put("c/music/album/b.mp3", "b");
  put("c/music/album/c.mp3", "c");
  put("c/music/album/list.pls",
      "[playlist]\r\nFile3=c.mp3\r\nTitle3=Third\r\nfile1=a.mp3\r\nLength1=200\r\n"
      "File10=http://radio.example/x\r\nFILE2 = b.mp3\r\nFile=a.mp3\r\nNumberOfEntries=4\r\n"
      "Version=2\r\n");
  EXPECT_EQ(1, read("c:/music/album/list.pls"));
  EXPECT_EQ((std::vector<std::string>{"c:/music/album/a.mp3|a.mp3", "c:/music/album/b.mp3|b.mp3",
                                      "c:/music/album/c.mp3|c.mp3"}),
            songs_);
  EXPECT_EQ((std::vector<std::string>{
                "cannot open 'http://radio.example/x' listed in 'list.pls': a URL, not a file on "
                "this computer"}),
            errors_);
}

// A playlist listed in a playlist is read in its place (its entries relative
// to its own directory); one that leads back to a playlist being read (itself,
// through a link, or through another one) is said and not read again, and so
// is one nested past PLAYLIST_MAX_DEPTH: the songs around it still come.
TEST_F(PlaylistTest, APlaylistListedInAPlaylistIsReadOnceInItsPlace) {
  put("c/music/mix/one.mp3", "1");
  put("c/music/album/two.mp3", "2");
  put("c/music/album/three.mp3", "3");
  put("c/music/mix/four.mp3", "4");
  put("c/music/album/inner.m3u", "two.mp3\nthree.mp3\n");
  put("c/music/mix/outer.m3u", "one.mp3\n../album/inner.m3u\nfour.mp3\n");
  put("c/music/mix/outer.pls", "[playlist]\nFile2=four.mp3\nFile1=../album/inner.m3u\n");
  put("c/music/mix/self.m3u", "one.mp3\nself.m3u\nalias.m3u\nfour.mp3\n");
  ASSERT_EQ(0, symlink("self.m3u", (top_ + "/c/music/mix/alias.m3u").c_str()));
  put("c/music/mix/x.m3u", "one.mp3\ny.m3u\n");
  put("c/music/mix/y.m3u", "four.mp3\nx.m3u\n");
  // l0.m3u lists song 0 and l1.m3u, ... down to l11.m3u.
  for (int i = 0; i < 12; i++) {
    const std::string n = std::to_string(i);
    put("c/music/mix/s" + n + ".mp3", n);
    put("c/music/mix/l" + n + ".m3u", "s" + n + ".mp3\nl" + std::to_string(i + 1) + ".m3u\n");
  }
  put("c/music/mix/l12.m3u", "");
  const std::string one = "c:/music/mix/one.mp3|one.mp3", two = "c:/music/album/two.mp3|two.mp3",
                    three = "c:/music/album/three.mp3|three.mp3",
                    four = "c:/music/mix/four.mp3|four.mp3";
  std::vector<std::string> deep;
  for (int i = 0; i < PLAYLIST_MAX_DEPTH; i++)
    deep.push_back("c:/music/mix/s" + std::to_string(i) + ".mp3|s" + std::to_string(i) + ".mp3");
  const std::string last = std::to_string(PLAYLIST_MAX_DEPTH - 1);
  // A loop takes no song away and is a note; a playlist too deep leaves its
  // songs out and is an error.
  const struct {
    const char *list;
    std::vector<std::string> songs, notes, errors;
  } cases[] = {
      {"outer.m3u", {one, two, three, four}, {}, {}},
      {"outer.pls", {two, three, four}, {}, {}},
      {"self.m3u",
       {one, four},
       {"'self.m3u' listed in 'self.m3u' is a playlist being read already: not read again",
        "'alias.m3u' listed in 'self.m3u' is a playlist being read already: not read again"},
       {}},
      {"x.m3u",
       {one, four},
       {"'x.m3u' listed in 'y.m3u' is a playlist being read already: not read again"},
       {}},
      {"l0.m3u",
       deep,
       {},
       {"'l" + std::to_string(PLAYLIST_MAX_DEPTH) + ".m3u' listed in 'l" + last +
        ".m3u' lies too deep among playlists: not read"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(1, read(c.list));
    EXPECT_EQ(c.songs, songs_);
    EXPECT_EQ(c.notes, notes_);
    EXPECT_EQ(c.errors, errors_);
  }
  // Without a place for notes, a loop is an error like the others.
  std::vector<PlaylistSong> s;
  std::vector<std::string> errors;
  EXPECT_EQ(1, read_playlist("x.m3u", &s, &errors));
  EXPECT_EQ((std::vector<std::string>{
                "'x.m3u' listed in 'y.m3u' is a playlist being read already: not read again"}),
            errors);
}

}  // namespace
