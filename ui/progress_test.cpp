/*
 * Checks make_hms() directly, and the transfer window by painting it on the headless screen and
 * reading cells back along with the shared counters. A window test calls start() to reset the copy
 * statistics, then refresh_indic() before each block, with advance_ticks() between calls standing
 * for the time a block took. Those statistics are globals that outlive a test, so start() has to
 * precede the first repaint. Rows and columns count from 1, and the window's text begins at column
 * 10.
 */
#include "ui/progress.h"

#include <cstring>
#include <string>

#include "ui/ui_testutil.h"

using headless::ch;
using headless::text;

class ProgressTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    dos::clock();  // the start-up reading: ticks count from here
    // Moves the clock off 0, because refresh_indic() stores the clock in av and takes an av of 0
    // for the copy's first block.
    advance_ticks(500);
  }

  // One tick is 10989010.98 ns, which the division cuts to 10989010, just short of a tick; the
  // added 1 carries the clock over the boundary.
  void advance_ticks(int ticks) { fake_.advance((uint64_t)ticks * 1000000000ull / 91 + 1); }

  /// Starts a copy operation of `blocks` blocks, as the copy commands do.
  void start(int blocks, const char *name) {
    total_afaire = blocks;
    total_fait = 0;
    av = 0;
    totime = (int)dos::clock();
    snprintf(current_copy_file, sizeof current_copy_file, "%s", name);
  }

  // A bar starts at column 20 because the "%4i/%4i " before it fills columns 10 to 19.
  static int dark(int row) { return count(20, row, 47, 0xB2); }
  static int light(int row) { return count(20, row, 47, 0xB0); }
};

TEST_F(ProgressTest, MakeHms) {
  struct Case {
    int ticks;
    const char *text;
  } cases[] = {
      {0, "00:00:00"},      {91, "00:00:01"},        {90, "00:00:00"},    {5460, "00:01:00"},
      {327600, "01:00:00"}, {91 * 3661, "01:01:01"}, {-910, "00:00:-10"}, {91 * 359999, "99:59:59"},
  };
  for (const Case &c : cases) {
    char buf[16];
    make_hms(c.ticks, buf);
    EXPECT_STREQ(c.text, buf) << c.ticks;
  }
  char buf[32];
  memset(buf, 'Z', sizeof buf);
  // The lowest int gives about -6555 hours, the widest text a tick count can produce. The Z fill
  // leaves no stray zero byte that could pass for the terminator.
  make_hms(-2147483647 - 1, buf);
  EXPECT_LT(strlen(buf), 16u);
}

TEST_F(ProgressTest, FirstBlockShowsChecking) {
  start(20, "song.mp3");
  refresh_indic(0, 10);
  EXPECT_EQ("Copying \"song.mp3\"...", text(10, 7, 21));
  EXPECT_EQ(std::string(60, ' '), text(10, 8, 60));
  EXPECT_EQ("Current file:", text(10, 9, 13));
  EXPECT_EQ("   0/  10 ", text(10, 10, 10));
  EXPECT_EQ(47, light(10));
  EXPECT_EQ("All selected files:", text(10, 12, 19));
  EXPECT_EQ("   0/  20 ", text(10, 13, 10));
  EXPECT_EQ(47, light(13));
  EXPECT_EQ("Time statistics:", text(10, 15, 16));
  EXPECT_EQ("Left: Checking, Elapsed: Checking, Total: Checking", text(10, 16, 50));
  EXPECT_EQ(1, total_fait);
  EXPECT_EQ((int)dos::clock(), av);
}

TEST_F(ProgressTest, WindowGeometry) {
  start(20, "01 - Some Artist - A Song.mp3");
  refresh_indic(0, 10);
  EXPECT_EQ(0xC9, ch(9, 6));
  EXPECT_EQ(0xBA, ch(9, 7));
  EXPECT_EQ(0xBA, ch(70, 16));
  EXPECT_EQ(0xBC, ch(70, 17));
  EXPECT_EQ(std::string(80, ' '), headless::row(5));
  EXPECT_EQ(std::string(80, ' '), headless::row(18));

  reset();
  // The 9 characters before the name leave room for 50 of its 60 letters on row 7. The other 10
  // wrap to row 8, which pushes the bottom edge from row 17 to 18.
  start(20, std::string(60, 'n').c_str());
  refresh_indic(0, 10);
  EXPECT_EQ("Copying \"" + std::string(50, 'n'), text(10, 7, 59));
  EXPECT_EQ(std::string(10, 'n') + "\"...", text(10, 8, 14));
  EXPECT_EQ("Left: Checking", text(10, 17, 14));
  EXPECT_EQ(0xC9, ch(9, 6));
  EXPECT_EQ(0xBC, ch(70, 18));
}

TEST_F(ProgressTest, FourBlockFileBars) {
  start(4, "four.mp3");
  // Cells are i / 4 * 47 cut to whole numbers: 11.75, 23.5 and 35.25 give 11, 23 and 35. The bar
  // never fills here, since each repaint comes before its block is copied.
  const int want[] = {0, 11, 23, 35};
  for (int i = 0; i < 4; i++) {
    refresh_indic(i, 4);
    char counter[16];
    snprintf(counter, sizeof counter, "%4i/   4 ", i);
    EXPECT_EQ(counter, text(10, 10, 10));
    EXPECT_EQ(want[i], dark(10)) << i;
    EXPECT_EQ(47 - want[i], light(10)) << i;
    EXPECT_EQ(want[i], dark(13)) << i;
    advance_ticks(10);
  }
  EXPECT_EQ(4, total_fait);
}

TEST_F(ProgressTest, TimesFromMeasuredBlock) {
  start(11, "a.mp3");
  refresh_indic(0, 1);  // a one-block file
  advance_ticks(91);
  strcpy(current_copy_file, "b.mp3");
  refresh_indic(0, 10);  // the next file's first block is timed across files
  // One block took 91 ticks and 11 - 1 = 10 remain, so 910 ticks or 10 s are left. After the
  // 182-tick block below, 9 remain: 9 * 182 = 1638 ticks, 18 s.
  EXPECT_EQ(91, time_to_copy_a_block);
  EXPECT_EQ("Copying \"b.mp3\"...", text(10, 7, 18));
  EXPECT_EQ("   0/  10 ", text(10, 10, 10));
  EXPECT_EQ("   1/  11 ", text(10, 13, 10));
  EXPECT_EQ(4, dark(13));
  EXPECT_EQ("Left: 00:00:10, Elapsed: 00:00:01, Total: 00:00:11 ", text(10, 16, 51));

  advance_ticks(182);
  refresh_indic(1, 10);
  EXPECT_EQ("Left: 00:00:18, Elapsed: 00:00:03, Total: 00:00:21 ", text(10, 16, 51));
  EXPECT_EQ(3, total_fait);
}

TEST_F(ProgressTest, LeftIsNeverNegativeWhenTheCountPassesTheTotal) {
  start(1, "a.mp3");
  // The last repaint comes after 19 advances: 19 * 45 = 855 ticks, shown as 9 s. By then
  // total_fait is 19 against a total of 1, and the blocks to go are held at 0.
  for (int i = 0; i < 20; i++) {
    refresh_indic(0, 1);
    advance_ticks(45);
  }
  EXPECT_EQ("Left: 00:00:00, Elapsed: 00:00:09, Total: 00:00:09 ", text(10, 16, 51));
}

// The speed of the batch: blocks done times 32 KB over the time since it
// began, on the blank line below its bar once a second has passed.
TEST_F(ProgressTest, SpeedOfTheBatchOnceASecondHasPassed) {
  start(100, "a.mp3");
  refresh_indic(0, 100);
  EXPECT_EQ(std::string(60, ' '), text(10, 14, 60));
  advance_ticks(90);
  refresh_indic(1, 100);  // 1 block in 90 ticks: not a second yet
  EXPECT_EQ(std::string(60, ' '), text(10, 14, 60));
  advance_ticks(1);
  refresh_indic(2, 100);  // 2 blocks, 64 KB, in one second
  EXPECT_EQ("Speed: 64 KB/s" + std::string(46, ' '), text(10, 14, 60));
  EXPECT_EQ("Time statistics:", text(10, 15, 16));
  advance_ticks(91 * 3);
  refresh_indic(3, 100);  // 96 KB in 4 seconds
  EXPECT_EQ("Speed: 24 KB/s ", text(10, 14, 15));
  // The clock stands still through this loop, so only total_fait raises the speed.
  for (int i = 4; i < 40; i++) refresh_indic(i, 100);
  EXPECT_EQ("Speed: 312 KB/s ", text(10, 14, 16));  // 39 x 32 KB in 4 seconds
}

TEST_F(ProgressTest, BarsStayWithinCellsWhenCountsPassTotal) {
  start(20, "x.mp3");
  // 25 / 20 and 6 / 4 would come to 58 and 70 cells; both are cut to 47, leaving columns 67 to 69
  // blank before the frame.
  total_fait = 25;
  refresh_indic(6, 4);
  EXPECT_EQ("   6/   4 ", text(10, 10, 10));
  EXPECT_EQ("  25/  20 ", text(10, 13, 10));
  EXPECT_EQ(47, dark(10));
  EXPECT_EQ(47, dark(13));
  EXPECT_EQ(std::string(3, ' '), text(67, 10, 3));
  EXPECT_EQ(std::string(3, ' '), text(67, 13, 3));

  reset();
  start(0, "empty");
  refresh_indic(0, 0);
  EXPECT_EQ(47, light(10));
  EXPECT_EQ(47, light(13));
}

TEST_F(ProgressTest, LongestNameStaysInsideMessage) {
  // 255 letters plus the terminator fill current_copy_file exactly. No other window text has a W,
  // so the count shows that wrapping loses none.
  start(20, std::string(255, 'W').c_str());
  refresh_indic(0, 10);
  int painted = 0;
  for (int r = 1; r <= 25; r++) painted += count(1, r, 80, 'W');
  EXPECT_EQ(255, painted);
}
