#include "app/musicview.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/diskpanel.h"
#include "app/mainloop.h"
#include "app/mainscreen.h"
#include "app/state.h"
#include "audio/decode.h"
#include "audio/test_audio.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/headless.h"
#include "platform/test_support.h"
#include "session/devlist.h"

using headless::text;

namespace {

constexpr signed char KEY_F4 = -62;

std::string cp(const std::string &utf8) {
  std::string out;
  utf8_to_cp437(utf8.c_str(), &out);
  return out;
}

std::string padded(const std::string &s, size_t w) {
  std::string r = s.substr(0, w);
  r.resize(w, ' ');
  return r;
}

// 40 frames of MPEG-1 Layer III at 128 kbit/s, 44.1 kHz: 1.04 s.
std::string song_frames() {
  TestFrames f;
  f.count = 40;
  return test_mpeg_frames(f);
}

class MusicViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    n_files = 0;
    memset(name, 0, sizeof name);
    memset(size, 0, sizeof size);
    memset(props, 0, sizeof props);
    memset(scroll, 0, sizeof scroll);
    memset(choosen, -1, sizeof choosen);
    total = 32768;
    used = 0;
    remaining = 32768;
    rio_music = hd_music = 0;
    music_forget();
    selec = start = hd_selec = hd_start = 0;
    scroll_timer = 0;
    inuse = 1;
  }
  void TearDown() override {
    music_cache_max = 250000;
    rio_music = hd_music = 0;
    music_forget();
  }

  /// A tagged song on the drive (no tag when both texts are empty).
  void song(const std::string &file, const std::string &artist, const std::string &title) {
    drive_.put(file, song_frames());
    if (artist.empty() && title.empty()) return;
    TestTags t;
    t.artist = artist;
    t.title = title;
    ASSERT_EQ(1, test_tag_mp3(drive_.host(file), t)) << file;
  }

  /// One pass's picture, as the main loop paints it.
  static void paint() {
    draw_background();
    aff_rio_files();
    aff_hd_files();
  }
  static std::string hd_row(int i) { return text(41, 8 + i, 39); }
  static std::string rio_row(int i) { return text(2, 8 + i, 38); }
  static std::string hd_footer() { return text(41, 24, 39); }
  static std::string rio_footer() { return text(2, 24, 38); }

  /// Device row `i`: `bytes` long, its first frame header `head` (file order).
  static void stored(int i, const char *n, unsigned long bytes, const unsigned char head[4]) {
    snprintf(name[i], sizeof name[i], "%s", n);
    size[i] = bytes;
    for (int k = 0; k < 4; k++) props[i][k] = head[3 - k];
    if (n_files < i + 1) n_files = i + 1;
  }

  ScopedHeadless screen_;
  ScopedFakeClock clock_{0};
  TempDrive drive_;
};

TEST_F(MusicViewTest, F4SwitchesThePanelUnderTheCursorAndBack) {
  song("a.mp3", "Ann", "Intro");
  const unsigned char head[4] = {0xFF, 0xFB, 0x90, 0x64};  // MPEG-1 L III 128k 44.1 kHz
  stored(0, "SONG.MP3", 3600000, head);
  get_diskfiles();
  paint();
  EXPECT_EQ(padded("a.mp3 -- " + std::to_string(hd_size[0]) + " B", 39), hd_row(0));
  EXPECT_EQ(padded("01: SONG.MP3 -- 3515 KB", 38), rio_row(0));

  apply_key(KEY_F4);  // the disk panel has the cursor
  paint();
  EXPECT_EQ(padded("Ann - Intro  0:01  128k", 39), hd_row(0));
  EXPECT_EQ(padded("01: SONG.MP3 -- 3515 KB", 38), rio_row(0));

  inuse = -1;
  apply_key(KEY_F4);
  paint();
  EXPECT_EQ(padded("01: SONG.MP3  3:45  128k", 38), rio_row(0));
  EXPECT_EQ(padded("Ann - Intro  0:01  128k", 39), hd_row(0));

  apply_key(KEY_F4);
  inuse = 1;
  apply_key(KEY_F4);
  paint();
  EXPECT_EQ(0, rio_music);
  EXPECT_EQ(0, hd_music);
  EXPECT_EQ(padded("01: SONG.MP3 -- 3515 KB", 38), rio_row(0));
  EXPECT_EQ(padded("a.mp3 -- " + std::to_string(hd_size[0]) + " B", 39), hd_row(0));
}

TEST_F(MusicViewTest, DiskRowsShowTagsTimeAndRateOrTheName) {
  song("1 both.mp3", "Daft Punk", "One More Time");
  song("2 title.mp3", "", "Only A Title");
  song("3 artist.mp3", "Only An Artist", "");
  song("4 none.mp3", "", "");
  song("5 latin.mp3", "Björk", "Jóga");
  song("6 cjk.mp3", "坂本龍一", "戦場のメリークリスマス");
  song("7 spaces.mp3", "  Air ", " Alpha\nBeta ");
  drive_.put("8 text.mp3", "a text file, named as music");
  drive_.put("9 notes.txt", "plain text");
  // An ID3v2 header whose size runs far past the end of the file.
  drive_.put("a bad tag.mp3", std::string("ID3\x03\x00\x00\x7f\x7f\x7f\x7f", 10) + "xyz");
  song("b gone.mp3", "Gone", "Before Its Row Was Read");
  song("c fifo.mp3", "A", "FIFO now");
  ASSERT_EQ(1, test_write_sound(drive_.host("d tone.wav"), "wav", 1.0));
  drive_.mkdir("Album");
  get_diskfiles();
  std::remove(drive_.host("b gone.mp3").c_str());
  std::remove(drive_.host("c fifo.mp3").c_str());
  ASSERT_EQ(0, mkfifo(drive_.host("c fifo.mp3").c_str(), 0600));
  hd_music = 1;
  paint();

  const std::vector<std::string> want = {
      "/Album -- [DIRECTORY]",
      "Daft Punk - One More Time  0:01  128k",
      "Only A Title  0:01  128k",
      "Only An Artist - 3 artist.mp3  0:01  128k",
      "4 none.mp3  0:01  128k",
      cp("Björk - Jóga  0:01  128k"),    // ö and ó have CP437 forms
      "???? - ???????????  0:01  128k",  // these have none: '?', as in names
      "Air - Alpha Beta  0:01  128k",
      "8 text.mp3 -- 27 B",
      "9 notes.txt -- 10 B",
      "a bad tag.mp3 -- 13 B",
  };
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(padded(want[i], 39), hd_row((int)i)) << i;
  // The file gone since the listing, and the one a FIFO stands for now (the
  // pass must not wait for a writer), keep their plain rows.
  EXPECT_EQ(padded("b gone.mp3 -- " + std::to_string(hd_size[11]) + " B", 39), hd_row(11));
  EXPECT_EQ(padded("c fifo.mp3 -- " + std::to_string(hd_size[12]) + " B", 39), hd_row(12));
  // Other containers as TagLib reads them: a WAV without a tag.
  EXPECT_EQ(padded("d tone.wav  0:01  1411k", 39), hd_row(13));
  // A Windows Media file, which only the ffmpeg program decodes, by its tags.
  if (!ffmpeg_available()) return;
  ASSERT_EQ(
      0, run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i",
                      drive_.host("d tone.wav"), "-c:a", "wmav2", "-metadata", "artist=Chet Baker",
                      "-metadata", "title=Alone", drive_.host("e tagged.wma")}));
  get_diskfiles();
  paint();
  bool shown = false;
  for (int i = 0; i < 16; i++)
    shown = shown || hd_row(i).rfind("Chet Baker - Alone  0:01  ", 0) == 0;
  EXPECT_TRUE(shown);
}

TEST_F(MusicViewTest, DeviceRowsAndFooterFromThePropertyBytesAndSize) {
  const unsigned char l3_128[4] = {0xFF, 0xFB, 0x90, 0x64};
  const unsigned char l2_192[4] = {0xFF, 0xFD, 0xA4, 0x04};  // MPEG-1 Layer II, 192k
  const unsigned char m2_64[4] = {0xFF, 0xF3, 0x80, 0xC4};   // MPEG-2 22.05 kHz mono 64k
  const unsigned char id3[4] = {'I', 'D', '3', 0x03};        // a tagged copy of old
  stored(0, "SONG.MP3", 3600000, l3_128);
  stored(1, "RADIO.MP2", 1440000, l2_192);
  stored(2, "TALK.MP3", 480000, m2_64);
  stored(3, "OLD.MP3", 50000, id3);
  remaining = 16384;  // 16 MB: 17:29 at 128 kbit/s
  rio_music = 1;
  paint();
  EXPECT_EQ(padded("01: SONG.MP3  3:45  128k", 38), rio_row(0));
  EXPECT_EQ(padded("02: RADIO.MP2  1:00  192k", 38), rio_row(1));
  EXPECT_EQ(padded("03: TALK.MP3  1:00  64k", 38), rio_row(2));
  EXPECT_EQ(padded("04: OLD.MP3 -- 48 KB", 38), rio_row(3));
  EXPECT_EQ(padded(" 4 file(s) 5:45; 17:29 fits at 128k", 38), rio_footer());

  choosen[1] = choosen[2] = 1;
  paint();
  EXPECT_EQ(padded(" 2 marked 2:00; 17:29 fits at 128k", 38), rio_footer());

  // Ten hours at 8 kbit/s would push the figures out of the half: the count
  // is left out.
  const unsigned char m2_8[4] = {0xFF, 0xF3, 0x10, 0xC4};
  memset(choosen, -1, sizeof choosen);
  n_files = 0;
  stored(0, "BOOK.MP3", 36000000, m2_8);
  remaining = 32768;
  paint();
  EXPECT_EQ(padded("01: BOOK.MP3  10:00:00  8k", 38), rio_row(0));
  EXPECT_EQ(padded(" 10:00:00; 34:57 fits at 128k", 38), rio_footer());

  // An empty player holds 32 MB: 34:57 at 128 kbit/s.
  n_files = 0;
  remaining = 32768;
  paint();
  EXPECT_EQ(padded(" 0 file(s) 0:00; 34:57 fits at 128k", 38), rio_footer());
  rio_music = 0;
  paint();
  EXPECT_EQ(padded("      0 File(s) found", 38), rio_footer());
}

TEST_F(MusicViewTest, DiskFooterAddsUpTheMarkedOrAllFiles) {
  for (int i = 0; i < 5; i++) song("s" + std::to_string(i) + ".mp3", "A", "T" + std::to_string(i));
  drive_.put("cover.jpg", std::string(5000, 'x'));
  get_diskfiles();
  hd_music = 1;
  paint();
  // Five songs of 1.04 s; the picture counts as nothing.
  EXPECT_EQ(padded("      6 File(s) found, 0:05", 39), hd_footer());
  hd_choosen[1] = hd_choosen[2] = 1;
  paint();
  const unsigned long long kb = (hd_size[1] + hd_size[2]) / 1024;
  char want[64];
  snprintf(want, sizeof want, " %6llu KB on    2 file(s), 0:02", kb);
  EXPECT_EQ(padded(want, 39), hd_footer());
  hd_music = 0;
  paint();
  snprintf(want, sizeof want, " %6llu KB on    2 file(s)", kb);
  EXPECT_EQ(padded(want, 39), hd_footer());
}

// Every reading of the clock takes 6 ms here, so the pass's budget runs out
// after a few files: the rows not read yet show their names, the footer says
// "at least", and the next passes go on until everything is read.
TEST_F(MusicViewTest, ReadingStopsAtEachPassesBudgetAndGoesOnInTheNext) {
  for (int i = 0; i < 30; i++) {
    char n[16];
    snprintf(n, sizeof n, "%02d.mp3", i);
    song(n, "A", "T");
  }
  get_diskfiles();
  EXPECT_EQ(0ul, music_reads());  // listing reads no tag
  paint();
  EXPECT_EQ(0ul, music_reads());  // nor do plain rows
  clock_.set_auto_step(6 * 1000000ull);
  hd_music = 1;
  unsigned long before = 0;
  int passes = 0;
  paint();
  EXPECT_GT(music_reads(), 0ul);
  EXPECT_LT(music_reads(), 15ul);
  EXPECT_EQ(padded("A - T  0:01  128k", 39), hd_row(0));
  EXPECT_EQ(padded("14.mp3 -- " + std::to_string(hd_size[14]) + " B", 39), hd_row(14));
  EXPECT_EQ(cp("≥"), hd_footer().substr(23, 1)) << hd_footer();
  while (hd_footer().find(cp("≥")) != std::string::npos && passes < 100) {
    before = music_reads();
    paint();
    passes++;
    EXPECT_LE(music_reads() - before, 4ul) << "pass " << passes;
  }
  EXPECT_EQ(30ul, music_reads());
  EXPECT_EQ(padded("     30 File(s) found, 0:31", 39), hd_footer());
  for (int i = 0; i < 15; i++) EXPECT_EQ(padded("A - T  0:01  128k", 39), hd_row(i)) << i;
}

TEST_F(MusicViewTest, TagsAreKeptByPathSizeAndTimeAcrossListings) {
  song("a.mp3", "Ann", "First");
  song("b.mp3", "Bob", "Second");
  get_diskfiles();
  hd_music = 1;
  paint();
  EXPECT_EQ(2ul, music_reads());
  get_diskfiles();  // as after every command
  paint();
  paint();
  EXPECT_EQ(2ul, music_reads());
  EXPECT_EQ(padded("Ann - First  0:01  128k", 39), hd_row(0));

  TestTags t;
  t.artist = "Ann";
  t.title = "First, retitled";
  ASSERT_EQ(1, test_tag_mp3(drive_.host("a.mp3"), t));
  get_diskfiles();
  paint();
  EXPECT_EQ(3ul, music_reads());
  EXPECT_EQ(padded("Ann - First, retitled  0:01  128k", 39), hd_row(0));
  EXPECT_EQ(padded("Bob - Second  0:01  128k", 39), hd_row(1));
  EXPECT_EQ(2u, music_cached());
}

// With room for 5 files' tags, a folder of 12 is shown and counted whole
// (its own tags are kept past the bound); entering another folder drops them.
TEST_F(MusicViewTest, AFullCacheDropsOtherListingsTagsOnly) {
  for (int i = 0; i < 12; i++) song("s" + std::to_string(i + 10) + ".mp3", "A", "T");
  drive_.mkdir("sub");
  for (int i = 0; i < 3; i++) song("sub/t" + std::to_string(i) + ".mp3", "B", "U");
  get_diskfiles();
  music_cache_max = 5;
  hd_music = 1;
  int passes = 0;
  do {
    paint();
  } while (hd_footer().find(cp("≥")) != std::string::npos && ++passes < 50);
  EXPECT_EQ(padded("     13 File(s) found, 0:13", 39), hd_footer());
  EXPECT_EQ(12u, music_cached());
  EXPECT_EQ(12ul, music_reads());
  EXPECT_EQ(padded("A - T  0:01  128k", 39), hd_row(12));

  changedir("sub");
  passes = 0;
  do {
    paint();
  } while (hd_footer().find(cp("≥")) != std::string::npos && ++passes < 50);
  EXPECT_EQ(padded("      4 File(s) found, 0:03", 39), hd_footer());
  EXPECT_EQ(3u, music_cached());
  EXPECT_EQ(padded("B - U  0:01  128k", 39), hd_row(1));
}

// LAME marks a constant rate's first frame "Info" and TagLib averages the
// stream's bytes, which would show 129k.
TEST_F(MusicViewTest, LameConstantRateShowsTheHeadersRate) {
  drive_.put("cbr.mp3", test_mp3_tone(3.0, 128));
  TestTags t;
  t.artist = "Lame";
  t.title = "Tone";
  ASSERT_EQ(1, test_tag_mp3(drive_.host("cbr.mp3"), t));
  get_diskfiles();
  hd_music = 1;
  paint();
  EXPECT_EQ(padded("Lame - Tone  0:03  128k", 39), hd_row(0));
}

}  // namespace
