// F5 on the disk panel with playlists among the files: each stands for its
// songs, in its order, under every rule a marked file has.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/commands_testutil.h"
#include "ui/progress.h"

namespace {

class PlaylistCopyTest : public CommandTest {
 protected:
  // The player file `n` downloaded, as bytes.
  std::string on_player(const char *n) {
    std::filesystem::create_directories(root_ + "/down");
    std::string path = std::string("c:/down/") + n;
    if (!cRio->RxFile(path.data(), nullptr)) return "<" + std::string(last_error) + ">";
    return read_file(root_ + "/down/" + n);
  }
};

TEST_F(PlaylistCopyTest, AMixedSelectionExpandsInPanelOrder) {
  std::filesystem::create_directories(root_ + "/album");
  std::string a = make_song("a.mp3", 5000, 1);
  std::string two = make_song("album/two.mp3", 40000, 2);
  std::string one = make_song("album/one.mp3", 70000, 3);
  std::string z = make_song("z.mp3", 2090, 4);
  // Relative to the playlist's directory, with a backslash; and absolute.
  std::ofstream(root_ + "/b list.M3U")
      << "#EXTM3U\n#EXTINF:10,Two\nalbum\\two.mp3\n\nmissing.mp3\nhttp://radio.example/live\n"
      << root_ << "/album/one.mp3\n";
  refresh();
  mark_hd({"a.mp3", "b list.M3U", "z.mp3"});
  answers = {'x', 'x'};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "Error: cannot open 'missing.mp3' listed in 'b list.M3U'");
  EXPECT_EQ(boxes[1],
            "Error: cannot open 'http://radio.example/live' listed in 'b list.M3U': a URL, not a "
            "file on this computer");
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"a.mp3", "two.mp3", "one.mp3", "z.mp3"}));
  EXPECT_EQ(device_names(), stored_names());
  EXPECT_EQ(on_player("two.mp3"), read_file(two));
  EXPECT_EQ(on_player("one.mp3"), read_file(one));
  EXPECT_EQ(on_player("z.mp3"), read_file(z));
  // The block total counts the songs' blocks in place of the playlist.
  EXPECT_EQ(total_afaire, 1 + 2 + 3 + 1);
}

// A playlist listed in the playlist gives its songs in its place, never its
// own bytes as a song; one that leads back to the playlist is said once and
// not read again.
TEST_F(PlaylistCopyTest, APlaylistListedInAPlaylistGivesItsSongsOnce) {
  std::filesystem::create_directories(root_ + "/album");
  std::string a = make_song("a.mp3", 5000, 1);
  std::string b = make_song("album/b.mp3", 40000, 2);
  std::string c = make_song("c.mp3", 2090, 3);
  std::ofstream(root_ + "/album/inner.m3u") << "b.mp3\n../mix.m3u\n";
  std::ofstream(root_ + "/mix.m3u") << "a.mp3\nalbum/inner.m3u\nmix.m3u\nc.mp3\n";
  refresh();
  hd_selec = hd_row("mix.m3u");
  ASSERT_GE(hd_selec, 0);
  answers = {'x', 'x'};
  F_copy_to_rio();
  EXPECT_EQ(boxes, (std::vector<std::string>{
                       "'../mix.m3u' listed in 'inner.m3u' is a playlist being read already: "
                       "not read again",
                       "'mix.m3u' listed in 'mix.m3u' is a playlist being read already: not read "
                       "again"}));
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
  EXPECT_EQ(on_player("b.mp3"), read_file(b));
  EXPECT_EQ(total_afaire, 1 + 2 + 1);
}

// The cursor's playlist when nothing is marked; a song already on the player
// gets the same-name question; a .pls in FileN order; a name without a CP437
// form reaches the player as the panel lists it.
TEST_F(PlaylistCopyTest, TheCursorsPlaylistAsksAboutASongOfTheSameName) {
  seed_player({{"old.mp3", 100}});
  std::string old_song = make_song("old.mp3", 3000, 5);
  std::string snow = make_song("\xE2\x98\x83.mp3", 2090, 6);
  std::ofstream(root_ + "/mix.pls") << "[playlist]\nFile2=old.mp3\nFile1=\xE2\x98\x83.mp3\n"
                                    << "NumberOfEntries=2\n";
  refresh();
  hd_selec = hd_row("mix.pls");
  ASSERT_GE(hd_selec, 0);
  answers = {'1'};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(has(boxes[0], "There is already at least one \"old.mp3\" file on Rio.")) << boxes[0];
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"?.mp3", "old.mp3"}));
  EXPECT_EQ(on_player("old.mp3"), read_file(old_song));
  EXPECT_EQ(total_afaire, 2);
}

// The songs count against the 60 files like marked files: the batch is
// refused whole; an answer of [3] to a song's question cancels everything.
TEST_F(PlaylistCopyTest, SongsCountAgainstTheSixtyFilesAndCancelEndsTheBatch) {
  seed_many(58);
  make_file("s1.mp3", 10);
  make_file("s2.mp3", 10);
  make_file("s3.mp3", 10);
  std::ofstream(root_ + "/three.m3u8") << "s1.mp3\ns2.mp3\ns3.mp3\n";
  refresh();
  mark_hd({"three.m3u8"});
  answers = {'x'};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(has(boxes[0], "Rio cannot handle more than 60 files at the same time !"));
  EXPECT_EQ(stored_names().size(), 58u);

  std::ofstream(root_ + "/two.m3u") << "s1.mp3\nf03.mp3\n";
  make_file("f03.mp3", 10);
  refresh();
  mark_hd({"two.m3u"});
  answers = {'3'};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(has(boxes[0], "\"f03.mp3\" file on Rio")) << boxes[0];
  EXPECT_EQ(stored_names().size(), 58u);
}

}  // namespace
