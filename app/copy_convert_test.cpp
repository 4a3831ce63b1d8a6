// F5 of music to convert: the batch's one question and each of its answers.
#include "app/copy_convert.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "app/commands.h"
#include "app/commands_testutil.h"
#include "app/convert_up.h"
#include "app/settings.h"
#include "audio/decode.h"
#include "audio/probe.h"
#include "audio/test_audio.h"
#include "platform/process.h"
#include "platform/test_support.h"
#include "ui/progress.h"

namespace {

class CopyConvertTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    ASSERT_TRUE(test_write_sound(root_ + "/a.flac", "flac", 2.0, 48000));
    ASSERT_TRUE(test_write_sound(root_ + "/b.wav", "wav", 1.0, 44100, 1));
    drive_.put("c.mp3", test_mp3_tone(1.0, 128));
    refresh();
    for (const char *n : {"a.flac", "b.wav", "c.mp3"}) hd_choosen[hd_row(n)] = 1;
  }
};

TEST_F(CopyConvertTest, OneQuestionThenTheFilesGoUpConverted) {
  answers = {'1'};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(has(boxes[0], "Convert 2 files to MP3 at 128 kbit/s? 0.0 MB, fits")) << boxes[0];
  EXPECT_TRUE(has(boxes[0], "[2] At 256 kbit/s, the most that fits")) << boxes[0];
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
  EXPECT_EQ(probe_stored("a.mp3").verdict, VERDICT_PLAYS);
  EXPECT_EQ(probe_stored("b.mp3").kbps, 128);
}

// A format only the ffmpeg program reads goes to the conversion as with put:
// no question whether it is audio, and its reason where it cannot be decoded.
// The file under the cursor (a.flac) does not go in place of the marked one.
TEST_F(CopyConvertTest, AFormatOnlyFfmpegReadsIsConvertedAsPutConvertsIt) {
  drive_.put("d.wma", std::string(4096, 'x'));
  refresh();
  std::fill(hd_choosen.begin(), hd_choosen.end(), 0);
  mark_hd({"d.wma"});
  ffmpeg_pretend_missing(1);
  answers = {13};
  F_copy_to_rio();
  ffmpeg_pretend_missing(0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(has(boxes[0],
                  "Error: d.wma needs the ffmpeg program to decode it (install the "
                  "package ffmpeg): not copied"))
      << boxes[0];
  EXPECT_TRUE(stored_names().empty());
}

TEST_F(CopyConvertTest, TheOtherAnswers) {
  answers = {'2'};  // the most that fits
  F_copy_to_rio();
  EXPECT_EQ(probe_stored("a.mp3").kbps, 256);
  EXPECT_EQ(probe_stored("c.mp3").kbps, 128);  // a song that plays goes as it is

  ASSERT_TRUE(cRio->Initialize());
  ASSERT_TRUE(cRio->TxDirectory());
  refresh();
  for (const char *n : {"a.flac", "b.wav", "c.mp3"}) hd_choosen[hd_row(n)] = 1;
  answers = {'3'};  // leave them out
  F_copy_to_rio();
  EXPECT_EQ(stored_names(), std::vector<std::string>{"c.mp3"});

  refresh();
  for (const char *n : {"a.flac", "b.wav"}) hd_choosen[hd_row(n)] = 1;
  answers = {'4'};  // cancel
  F_copy_to_rio();
  EXPECT_EQ(stored_names(), std::vector<std::string>{"c.mp3"});
}

TEST_F(CopyConvertTest, TheQuestionSaysWhenTheBatchDoesNotFitAndWhichRateDoes) {
  // A batch sent at the highest rate that fits: the next F5 asks at 128 again.
  answers = {'2'};
  F_copy_to_rio();
  EXPECT_EQ(probe_stored("a.mp3").kbps, 256);
  ASSERT_TRUE(cRio->Initialize());
  ASSERT_TRUE(cRio->TxDirectory());
  // One block free: 3 s at 128 kbit/s (48 KB) needs two, at 80 (30 KB) one.
  seed_player({{"big.mp3", (1024 - 1 - 1) * 32768L}});
  ASSERT_TRUE(test_write_sound(root_ + "/three.flac", "flac", 3.0, 44100));
  refresh();
  for (int i = 0; i < hd_rows(); i++) hd_choosen[i] = 0;
  mark_hd({"three.flac"});
  answers = {'2'};
  F_copy_to_rio();
  ASSERT_GE(boxes.size(), 1u);
  EXPECT_TRUE(has(boxes[0], "Convert 1 file to MP3 at 128 kbit/s? 0.0 MB, does not fit"))
      << boxes[0];
  EXPECT_TRUE(has(boxes[0], "[2] At 80 kbit/s, the most that fits")) << boxes[0];
  EXPECT_EQ(boxes.size(), 1u) << boxes.back();
  EXPECT_EQ(probe_stored("three.mp3").kbps, 80);

  // No block free now: no rate fits, and the second answer says so; the
  // room check then refuses, naming what is missing.
  ASSERT_TRUE(test_write_sound(root_ + "/four.flac", "flac", 3.0, 44100));
  refresh();
  for (int i = 0; i < hd_rows(); i++) hd_choosen[i] = 0;
  mark_hd({"four.flac"});
  answers = {'2', 13};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(has(boxes[0], "does not fit")) << boxes[0];
  EXPECT_TRUE(has(boxes[0], "[2] At a rate that fits: none does")) << boxes[0];
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"big.mp3", "three.mp3"}));
}

// Under a level the question says each song's gain, converted or not, in
// lines that keep to the box; more songs than lines are said in one.
TEST_F(CopyConvertTest, UnderALevelTheQuestionSaysEachSongsGain) {
  settings_read_text("zuna.conf", "level = track\n");
  drive_.put("loud.mp3", test_mp3_tone(2, 128, 44100, 2, -1, 2.5));
  drive_.put("Rather A Long Name For A Song.mp3", test_mp3_tone(2, 128, 44100, 2, -1, 0.1));
  TestFrames two;
  two.layer = 2;
  drive_.put("two.mp2", test_mpeg_frames(two));
  refresh();
  for (const char *n :
       {"a.flac", "b.wav", "c.mp3", "loud.mp3", "Rather A Long Name For A Song.mp3", "two.mp2"})
    hd_choosen[hd_row(n)] = 1;
  answers = {'4'};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string q = boxes[0];
  for (const char *line : {"Convert 2 files to MP3 at 128 kbit/s? ", "Level track (-16 LUFS):",
                           "Rather A Long Name For A Song. +", "loud.mp3                       -",
                           "two.mp2                        0 dB (Layer II)", "[1] Convert"})
    EXPECT_TRUE(has(q, line)) << line << "\n" << q;
  for (const char *n : {"a.mp3", "b.mp3", "c.mp3"}) EXPECT_TRUE(has(q, n)) << n;
  EXPECT_TRUE(stored_names().empty());

  // Songs that go as they are: their own question; a row a song, at most
  // six, the rest in one.
  for (int i = 1; i <= 8; i++)
    drive_.put("s" + std::to_string(i) + ".mp3", test_mp3_tone(1, 64, 22050, 1, -1, 0.05 * i));
  refresh();
  std::fill(hd_choosen.begin(), hd_choosen.end(), 0);
  for (int i = 1; i <= 8; i++) hd_choosen[hd_row(("s" + std::to_string(i) + ".mp3").c_str())] = 1;
  answers = {'2'};  // as they are
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string l = boxes[0];
  for (const char *line : {"Copy 8 files at level track?", "s1.mp3", "s5.mp3", "and 3 more, +",
                           "[2] Copy them as they are"})
    EXPECT_TRUE(has(l, line)) << line << "\n" << l;
  EXPECT_FALSE(has(l, "s6.mp3")) << l;
  EXPECT_EQ(8u, stored_names().size());
  std::vector<uint8_t> copy;
  probe_stored("s1.mp3", &copy);
  EXPECT_EQ(file_bytes(root_ + "/s1.mp3"), copy);

  answers = {'1'};  // levelled
  ASSERT_TRUE(cRio->Initialize());
  ASSERT_TRUE(cRio->TxDirectory());
  refresh();
  hd_choosen[hd_row("s1.mp3")] = 1;
  F_copy_to_rio();
  probe_stored("s1.mp3", &copy);
  const std::vector<uint8_t> source = file_bytes(root_ + "/s1.mp3");
  EXPECT_EQ(source.size(), copy.size());
  EXPECT_NE(source, copy);
  EXPECT_TRUE(std::equal(source.begin(), source.begin() + 4, copy.begin()));
}

// A batch that does not fit at the rate chosen stores nothing, and says what
// is missing; at the rate that fits it goes whole.
TEST_F(CopyConvertTest, ABatchThatDoesNotFitAsChosenStoresNothing) {
  // Two blocks free: the three files take one each at 128 kbit/s.
  seed_player({{"big.mp3", (1024 - 1 - 2) * 32768L}});
  refresh();
  for (const char *n : {"a.flac", "b.wav", "c.mp3"}) hd_choosen[hd_row(n)] = 1;
  answers = {'1', 13};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(has(boxes[0], "does not fit")) << boxes[0];
  EXPECT_TRUE(has(boxes[1], "Error: not enough memory on device to upload ")) << boxes[1];
  EXPECT_TRUE(has(boxes[1], ": nothing copied")) << boxes[1];
  EXPECT_EQ(stored_names(), std::vector<std::string>{"big.mp3"});
}

TEST_F(CopyConvertTest, APlaylistsSongsConvertInItsOrderUnderTheOneQuestion) {
  std::ofstream(root_ + "/list.m3u") << "c.mp3\nb.wav\na.flac\n";
  refresh();
  for (int i = 0; i < hd_rows(); i++) hd_choosen[i] = 0;
  mark_hd({"list.m3u"});
  answers = {'1'};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(has(boxes[0], "Convert 2 files to MP3 at 128 kbit/s?")) << boxes[0];
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"c.mp3", "b.mp3", "a.mp3"}));
  EXPECT_EQ(probe_stored("a.mp3").verdict, VERDICT_PLAYS);
}

TEST_F(CopyConvertTest, AConvertedFileReplacesThePlayersFileOfItsName) {
  // The player's a.mp3 fills all but one block: the converted a.mp3 (2 s, two
  // blocks) fits only in place of it, as the question counts.
  seed_player({{"a.mp3", (1024 - 1 - 1) * 32768L}});
  refresh();
  for (int i = 0; i < hd_rows(); i++) hd_choosen[i] = 0;
  mark_hd({"a.flac"});
  answers = {'1', '1'};  // erase it; convert
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 2u) << boxes.back();
  EXPECT_TRUE(has(boxes[0], "\"a.mp3\" file on Rio")) << boxes[0];
  EXPECT_TRUE(has(boxes[1], "Convert 1 file to MP3 at 128 kbit/s? 0.0 MB, fits")) << boxes[1];
  EXPECT_EQ(stored_names(), std::vector<std::string>{"a.mp3"});
  EXPECT_EQ(probe_stored("a.mp3").verdict, VERDICT_PLAYS);
}

// A progress hook that has SIGTERM come while block `block` of file `file`
// goes (files counted from 0 by their first block).
struct TermAt {
  static inline int file = 0, block = 0, files_seen = -1;
  static inline LeverPort *port = nullptr;
  static void hook(int fait, int afaire) {
    refresh_indic(fait, afaire);
    if (fait == 0) files_seen++;
    if (files_seen == file && fait == block) port->signal_on_use = SIGTERM;
  }
};

TEST_F(CopyConvertTest, AnEndSignalMidBatchLeavesTheConvertedFilesSentAndNoHalfFile) {
  for (const char *n : {"one.flac", "two.flac"})
    ASSERT_TRUE(test_write_sound(root_ + "/" + n, "flac", 6.0, 44100));  // 3 blocks each
  refresh();
  for (int i = 0; i < hd_rows(); i++) hd_choosen[i] = 0;
  mark_hd({"a.flac", "one.flac", "two.flac"});
  answers = {'1'};
  TermAt::port = &port_;
  TermAt::file = 1;
  TermAt::block = 1;
  TermAt::files_seen = -1;
  set_progress_hook(TermAt::hook);
  ExitCatcher catcher;
  const int code = exit_code([] { F_copy_to_rio(); });
  set_progress_hook(refresh_indic);
  g_signal_pending = 0;
  EXPECT_EQ(code, 128 + SIGTERM);
  // The first whole, the one cut not stored, the last never begun; the
  // directory reads back sound and no temporary file is left.
  EXPECT_EQ(stored_names(), std::vector<std::string>{"a.mp3"});
  EXPECT_EQ(probe_stored("a.mp3").verdict, VERDICT_PLAYS);
  EXPECT_EQ(boxes.size(), 1u);
  for (auto &e : std::filesystem::recursive_directory_iterator(cache_dir_.root()))
    EXPECT_EQ(e.path().filename().string().rfind(".tmp", 0), std::string::npos) << e.path();
}

TEST_F(CopyConvertTest, TwoSourcesOfOneNameGoUpUnderTwoNames) {
  ASSERT_TRUE(test_write_sound(root_ + "/a.wav", "wav", 1.0));
  refresh();
  for (const char *n : {"a.flac", "a.wav"}) hd_choosen[hd_row(n)] = 1;
  answers = {'1'};
  F_copy_to_rio();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(has(boxes[0], "Convert 2 files to MP3")) << boxes[0];
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"a.mp3", "a (2).mp3"}));
}

TEST_F(CopyConvertTest, EscInTheProgressWindowStopsTheBatchAtABlockBoundary) {
  ASSERT_TRUE(test_write_sound(root_ + "/long.flac", "flac", 8.0, 44100));  // 5 blocks at 128k
  refresh();
  for (int i = 0; i < hd_rows(); i++) hd_choosen[i] = 0;
  mark_hd({"long.flac", "c.mp3"});
  answers = {'1'};
  // Esc typed once the upload has begun.
  on_box = [this](const std::string &) { port_.key_on_use = 27; };
  F_copy_to_rio();
  // No box but the question: a stop is no failure. The song sent whole before
  // the Esc stays; the converted file, cut at a block boundary, is not stored.
  EXPECT_EQ(boxes.size(), 1u);
  const std::vector<std::string> names = stored_names();
  EXPECT_TRUE(names.empty() || names == std::vector<std::string>{"c.mp3"}) << names.size();
  EXPECT_EQ(transfer_stop_asked(), 0);
  for (auto &e : std::filesystem::recursive_directory_iterator(cache_dir_.root()))
    EXPECT_EQ(e.path().filename().string().rfind(".tmp", 0), std::string::npos) << e.path();
  // The next F5 goes as usual.
  on_box = nullptr;
  refresh();
  mark_hd({"long.flac"});
  answers = {'1'};
  F_copy_to_rio();
  EXPECT_EQ(stored_names().back(), "long.mp3");
}

}  // namespace
