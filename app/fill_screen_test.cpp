// F2 on the device panel: the fill from the disk panel's folders, against
// the emulated player made small.
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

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

// A stream with junk between its frames goes up as its frames alone, as
// from the command line: the 300 zero bytes stay on the PC.
TEST_F(FillScreenTest, ASongsJunkBetweenFramesStaysOnThePC) {
  const std::string frames = test_mpeg_frames(TestFrames());
  drive_.put("j/01 Joined.mp3", frames + std::string(300, '\0') + frames);
  refresh();
  mark_hd({"j"});
  answers = {'1', 'y'};
  F_fill_rio();
  ASSERT_EQ((std::vector<std::string>{"01 Joined.mp3"}), stored_names());
  std::vector<uint8_t> back;
  probe_stored("01 Joined.mp3", &back);
  EXPECT_EQ(std::string(frames + frames), std::string(back.begin(), back.end()));
}

// Without marks the cursor's folder; the rate key steps the rate shown;
// Cancel, or the question answered no, stores nothing; a file under the
// cursor is no folder to fill from.
TEST_F(FillScreenTest, TheRulesBoxAndItsAnswers) {
  hd_selec = hd_row("a3");
  answers = {'4', '4', '6'};
  F_fill_rio();
  ASSERT_EQ(3u, boxes.size());
  EXPECT_TRUE(has(boxes[0], "Fill Rio from \"a3\":")) << boxes[0];
  EXPECT_TRUE(has(boxes[0], "[1] Whole albums, in folder order (the default) [2]")) << boxes[0];
  EXPECT_TRUE(has(boxes[0], "Rate: 128 kbit/s")) << boxes[0];
  EXPECT_TRUE(has(boxes[1], "Rate: 160 kbit/s")) << boxes[1];
  EXPECT_TRUE(has(boxes[2], "Rate: 192 kbit/s")) << boxes[2];
  EXPECT_TRUE(stored_names().empty());

  refresh();
  hd_selec = hd_row("a3");
  answers = {'2', '3'};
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

// [5] replaces the player's songs: the box says what it deletes, the
// question how many files go, and the player then holds the plan's songs
// alone (a song it held already kept, not sent again); kept, it holds its
// other files too. A replacement with no song to read deletes nothing.
TEST_F(FillScreenTest, TheBoxsChoicesGiveThePlanAndItsEffectOnThePlayer) {
  make_file("bad/01 Text.mp3", 3000, 7);  // named as music, no stream in it
  struct Case {
    const char *what;
    std::vector<const char *> marks;
    bool held;  // the player holds a3's song as F2 sends it
    std::deque<int> answers;
    std::vector<std::string> asked;  // in the last box
    std::vector<std::string> stored;
  };
  const std::vector<Case> cases = {
      {"kept",
       {"a2", "a3"},
       false,
       {'1', 'y'},
       {"total 1 songs", "1 album (1 song) left out. Send the 1 song ?"},
       {"01 Short.mp3", "old.mp3"}},
      {"replaced",
       {"a2", "a3"},
       false,
       {'5', '1', 'y'},
       {"total 2 songs", "(2 to send)",
        "nothing left out. Delete 1 file on Rio and send 2 songs ?"},
       {"01 Long.mp3", "01 Short.mp3"}},
      {"replaced, a song held stays",
       {"a2", "a3"},
       true,
       {'5', '1', 'y'},
       {"total 2 songs", "(1 to send)", "Delete 1 file on Rio and send 1 song ?"},
       {"01 Long.mp3", "01 Short.mp3"}},
      {"replaced, answered no",
       {"a2", "a3"},
       false,
       {'5', '1', 'n'},
       {"Delete 1 file on Rio"},
       {"old.mp3"}},
      {"replaced, then kept again",
       {"a3"},
       false,
       {'5', '5', '1', 'y'},
       {"Send the 1 song ?"},
       {"01 Short.mp3", "old.mp3"}},
      {"replaced, no song that can be read",
       {"bad"},
       false,
       {'5', '1', 'x', 'x'},
       {"nothing deleted, nothing copied"},
       {"old.mp3"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(cRio->Initialize()) << last_error;
    CDirHeader &h = cRio->m_cDirBlock.m_cDirHeader;
    h.m_usCount32KBlockAvailable = 9;
    h.m_usCount32KBlockRemaining = 8;
    ASSERT_TRUE(cRio->TxDirectory());
    seed_player({{"old.mp3", 3 * BLOCK - 100}});
    if (c.held) {
      char song[] = "c:/a3/01 Short.mp3";
      ASSERT_TRUE(cRio->TxFile(song, nullptr)) << last_error;
      ASSERT_TRUE(cRio->TxDirectory()) << last_error;
    }
    refresh();
    for (const char *m : c.marks) mark_hd({m});
    answers = c.answers;
    F_fill_rio();
    ASSERT_FALSE(boxes.empty());
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(has(boxes[0], "[5] Rio's songs: kept (press to change)")) << boxes[0];
    if (c.answers[0] == '5') {
      EXPECT_TRUE(has(boxes[1],
                      "[5] Rio's songs: REPLACED (press to change)     every file the "
                      "fill does not keep is deleted"))
          << boxes[1];
    }
    for (const std::string &a : c.asked) EXPECT_TRUE(has(boxes.back(), a)) << boxes.back();
    EXPECT_EQ(c.stored, stored_names());
  }
}

// Shuffle and fresh may be drawn again: each draw plans anew and asks
// again, and the last one asked is the one sent.
TEST_F(FillScreenTest, AShuffleDrawnAgainIsAnotherPlan) {
  // One song of three fits at a time: each draw's plan is the song drawn first.
  make_song("s/01 Five.mp3", 5 * BLOCK - 500, 11);
  make_song("s/02 Six.mp3", 6 * BLOCK - 500, 12);
  make_song("s/03 Seven.mp3", 7 * BLOCK - 500, 13);
  refresh();
  hd_selec = hd_row("s");
  answers = {'2', '2', '2', '2', '2', '2', '1'};
  F_fill_rio();
  ASSERT_EQ(7u, boxes.size());
  std::set<std::string> drawn;
  for (size_t k = 1; k < boxes.size(); k++) {
    EXPECT_TRUE(has(boxes[k], "[1] Send the 1 song [2] Shuffle again (Press [3] to Cancel)"))
        << boxes[k];
    drawn.insert(boxes[k].substr(0, boxes[k].find(" bytes")));
  }
  EXPECT_GT(drawn.size(), 1u) << "six draws, one song each time";
  ASSERT_EQ(1u, stored_names().size());
  EXPECT_TRUE(has(boxes.back(), std::to_string(size[0]) + " bytes (1 to send)")) << boxes.back();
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
