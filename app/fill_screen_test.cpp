// F2 on the device panel: the fill from the disk panel's folders, against
// the emulated player made small.
#include <filesystem>

#include "app/commands.h"
#include "app/commands_testutil.h"
#include "audio/test_audio.h"

namespace {

constexpr int BLOCK = 32768;

// A player of 9 blocks: block 0 and 8 free.
class FillScreenTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    CDirHeader &h = cRio->m_cDirBlock.m_cDirHeader;
    h.m_usCount32KBlockAvailable = 9;
    h.m_usCount32KBlockRemaining = 8;
    ASSERT_TRUE(cRio->TxDirectory());
    // a1: two songs of two blocks; a2: one of six, which cannot follow a1;
    // a3: one of one block.
    make_song("a1/02 Two.mp3", 2 * BLOCK - 500, 1);
    make_song("a1/01 One.mp3", 2 * BLOCK - 500, 2);
    make_file("a1/cover.jpg", 3000, 3);
    make_song("a2/01 Long.mp3", 6 * BLOCK - 500, 4);
    make_song("a3/01 Short.mp3", BLOCK - 500, 5);
    make_song("loose.mp3", 2090, 6);
    refresh();
    inuse = -1;
  }
};

// By album: whole albums in folder order, one that does not fit passed
// over for the next; the question gives the plan's total line and what it
// leaves out. A second fill finds the songs on the player and sends nothing.
TEST_F(FillScreenTest, F2FillsThePlayerByAlbumFromTheMarkedFolders) {
  mark_hd({"a1", "a2", "a3", "loose.mp3"});
  answers = {'1', 'y'};
  F_fill_rio();
  ASSERT_EQ(2u, boxes.size());
  EXPECT_TRUE(has(boxes[0], "Fill Rio from 3 folders:")) << boxes[0];
  EXPECT_TRUE(has(boxes[1], "total 3 songs")) << boxes[1];
  EXPECT_TRUE(has(boxes[1], "(3 to send)")) << boxes[1];
  EXPECT_TRUE(has(boxes[1], "1 album (1 song) left out")) << boxes[1];
  EXPECT_EQ((std::vector<std::string>{"01 One.mp3", "02 Two.mp3", "01 Short.mp3"}), stored_names());
  EXPECT_EQ(2 * BLOCK - 500, static_cast<int>(size[0]));

  refresh();
  mark_hd({"a1", "a2", "a3"});
  answers = {'1', 'x'};
  F_fill_rio();
  ASSERT_EQ(2u, boxes.size());
  EXPECT_TRUE(has(boxes[1], "(0 to send)")) << boxes[1];
  EXPECT_TRUE(has(boxes[1], "nothing to send")) << boxes[1];
  EXPECT_EQ(3u, stored_names().size());
}

// Without marks the cursor's folder; the rate key steps the rate shown;
// Cancel, or the question answered no, stores nothing; a file under the
// cursor is no folder to fill from.
TEST_F(FillScreenTest, TheRulesBoxAndItsAnswers) {
  hd_selec = hd_row("a3");
  answers = {'4', '4', '5'};
  F_fill_rio();
  ASSERT_EQ(3u, boxes.size());
  EXPECT_TRUE(has(boxes[0], "Fill Rio from \"a3\":")) << boxes[0];
  EXPECT_TRUE(has(boxes[0], "[1] Whole albums, in folder order (the settings' rule) [2]"))
      << boxes[0];
  EXPECT_TRUE(has(boxes[0], "Rate: 128 kbit/s")) << boxes[0];
  EXPECT_TRUE(has(boxes[1], "Rate: 160 kbit/s")) << boxes[1];
  EXPECT_TRUE(has(boxes[2], "Rate: 192 kbit/s")) << boxes[2];
  EXPECT_TRUE(stored_names().empty());

  refresh();
  hd_selec = hd_row("a3");
  answers = {'2', 'n'};
  F_fill_rio();
  ASSERT_EQ(2u, boxes.size());
  EXPECT_TRUE(has(boxes[1], "total 1 songs")) << boxes[1];
  EXPECT_TRUE(stored_names().empty());

  refresh();
  hd_selec = hd_row("loose.mp3");
  answers = {'x'};
  F_fill_rio();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_TRUE(has(boxes[0], "to fill Rio from")) << boxes[0];
  EXPECT_TRUE(stored_names().empty());
}

// A song to convert goes at the rate the box was stepped to, planned at
// its exact size: the total line's bytes are the bytes stored.
TEST_F(FillScreenTest, ASongToConvertGoesAtTheRateChosen) {
  std::filesystem::create_directory(root_ + "/f");
  ASSERT_EQ(1, test_write_sound(drive_.host("f/01 Tone.flac"), "flac", 2.0));
  refresh();
  hd_selec = hd_row("f");
  answers = {'4', '1', 'y'};
  F_fill_rio();
  ASSERT_EQ(3u, boxes.size());
  EXPECT_TRUE(has(boxes[1], "Rate: 160 kbit/s")) << boxes[1];
  ASSERT_EQ((std::vector<std::string>{"01 Tone.mp3"}), stored_names());
  EXPECT_TRUE(has(boxes[2], "total 1 songs, 0:02, " + std::to_string(size[0]) + " bytes"))
      << boxes[2];
  EXPECT_EQ(160, probe_stored("01 Tone.mp3").kbps);
}

}  // namespace
