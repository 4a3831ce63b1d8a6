// The order in which a folder's files go up: an album's songs by disc and
// track where their tags say, else by name; subfolders by name.
#include "app/folder_songs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/libindex.h"
#include "audio/test_audio.h"
#include "platform/dos.h"
#include "platform/test_support.h"

namespace {

struct Song {
  const char *file;
  int track;
  const char *disc;  // TPOS, "" for none
};

TEST(FolderFiles, SongsGoInDiscAndTrackOrderWhereTagsSayElseByName) {
  const std::string tone = test_mp3_tone(0.2, 128);
  const struct {
    const char *what;
    std::vector<Song> songs;
    std::vector<std::string> order;
  } cases[] = {
      {"tracks against their names",
       {{"Intro.mp3", 2, ""}, {"Outro.mp3", 3, ""}, {"Zebra.mp3", 1, ""}},
       {"Zebra.mp3", "Intro.mp3", "Outro.mp3"}},
      {"discs first, \"2/2\" read as disc 2",
       {{"a.mp3", 1, "2/2"}, {"b.mp3", 2, "1/2"}, {"c.mp3", 1, "1"}, {"d.mp3", 3, ""}},
       {"c.mp3", "b.mp3", "d.mp3", "a.mp3"}},
      {"untagged songs and other files after, by name",
       {{"b.mp3", 0, ""}, {"cover.jpg", 0, ""}, {"z.mp3", 1, ""}, {"a.mp3", 0, ""}},
       {"z.mp3", "a.mp3", "b.mp3", "cover.jpg"}},
      {"no tags: name order, letter case aside",
       {{"b.mp3", 0, ""}, {"A.mp3", 0, ""}, {"c.mp3", 0, ""}},
       {"A.mp3", "b.mp3", "c.mp3"}},
      {"one track number twice: by name", {{"y.mp3", 4, ""}, {"x.mp3", 4, ""}}, {"x.mp3", "y.mp3"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempDrive drive;
    for (const Song &s : c.songs) {
      const std::string f = std::string("album/") + s.file;
      if (std::string(s.file).find(".mp3") == std::string::npos) {
        drive.put(f, "not music");
        continue;
      }
      drive.put(f, tone);
      if (s.track == 0 && !s.disc[0]) continue;
      TestTags t;
      t.title = s.file;
      t.track = s.track;
      t.disc = s.disc;
      ASSERT_EQ(1, test_tag_mp3(drive.host(f), t));
    }
    // Read from the files, then by a new process from the library index.
    TempDir cache;
    ScopedCacheHome home(cache.root());
    library_index_reset();
    library_index_enable(true);
    for (const char *from : {"the tags", "the index"}) {
      SCOPED_TRACE(from);
      FolderListing l;
      ASSERT_EQ(1, folder_files("c:/album", false, &l));
      std::vector<std::string> order;
      for (const FolderFile &f : l.files) order.push_back(f.name);
      EXPECT_EQ(c.order, order);
      char why[256];
      ASSERT_EQ(1, library_index_save(why, sizeof why)) << why;
      library_index_reset();
    }
    library_index_enable(false);
  }
}

TEST(FolderFiles, SubfoldersGoInNameOrderEachInItsOwnOrder) {
  TempDrive drive;
  const std::string tone = test_mp3_tone(0.2, 128);
  for (const char *f : {"lib/b/02.mp3", "lib/b/01.mp3", "lib/A/x.mp3", "lib/A/y.mp3"})
    drive.put(f, tone);
  TestTags t;
  t.track = 1;
  ASSERT_EQ(1, test_tag_mp3(drive.host("lib/A/y.mp3"), t));
  t.track = 2;
  ASSERT_EQ(1, test_tag_mp3(drive.host("lib/A/x.mp3"), t));
  FolderListing l;
  ASSERT_EQ(1, folder_files("c:/lib", true, &l));
  std::vector<std::string> below;
  for (const FolderFile &f : l.files) below.push_back(f.below);
  EXPECT_EQ((std::vector<std::string>{"A/y.mp3", "A/x.mp3", "b/01.mp3", "b/02.mp3"}), below);
}

// Names as the PC holds them put the songs and folders in order, as the
// disk panel does (here by their bytes, the C locale's order), whatever the
// player's CP437 names make of them: "?" for what CP437 lacks sorted first.
TEST(FolderFiles, NamesInOtherScriptsGoWhereThePanelPutsThem) {
  TempDrive drive;
  const std::string tone = test_mp3_tone(0.2, 128);
  for (const char *f :
       {"lib/\u65e5\u672c/\u82b1.mp3", "lib/\u65e5\u672c/b.mp3",
        "lib/\u041a\u0438\u043d\u043e/a.mp3", "lib/Caf\u00e9/a.mp3", "lib/Zed/a.mp3"})
    drive.put(f, tone);
  FolderListing l;
  ASSERT_EQ(1, folder_files("c:/lib", true, &l));
  std::vector<std::string> below;
  for (const FolderFile &f : l.files) {
    std::string host;
    ASSERT_EQ(0, dos::host_path(f.path.c_str(), &host));
    below.push_back(host.substr(drive.host("lib/").size()));
  }
  EXPECT_EQ(
      (std::vector<std::string>{"Caf\u00e9/a.mp3", "Zed/a.mp3", "\u041a\u0438\u043d\u043e/a.mp3",
                                "\u65e5\u672c/b.mp3", "\u65e5\u672c/\u82b1.mp3"}),
      below);
}

}  // namespace
