#include "app/mainscreen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/diskpanel.h"
#include "app/state.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/headless.h"
#include "platform/test_support.h"
#include "session/devlist.h"
#include "session/session.h"

using headless::attr;
using headless::ch;
using headless::text;

namespace {

/// CP437 form of a UTF-8 text (box-drawing characters as the screen holds them).
std::string cp(const std::string &utf8) {
  std::string out;
  utf8_to_cp437(utf8.c_str(), &out);
  return out;
}

// Repeats a whole string, so `n` counts characters even when `s` is a box character of several
// UTF-8 bytes; a fill constructor taking one char could not do this.
std::string rep(const char *s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

/// "l", 38 "─", "m", 39 "─", "r" (or 78 "─" without "m"), in CP437.
std::string rule(const char *l, const char *m, const char *r) {
  // Both forms come to 80 cells: 1 + 38 + 1 + 39 + 1 with a middle joint, 1 + 78 + 1 without. An
  // empty `m` selects the second.
  if (*m) return cp(std::string(l) + rep("─", 38) + m + rep("─", 39) + r);
  return cp(std::string(l) + rep("─", 78) + r);
}

// Gives each test a headless screen, a fake clock starting at 0 and empty tables on both sides.
class MainScreenTest : public ::testing::Test {
 protected:
  // The tables, figures and title state are globals that outlive a test, so they are set back
  // here; otherwise a result would depend on which test ran before.
  void SetUp() override {
    n_files = 0;
    memset(name, 0, sizeof name);
    memset(size, 0, sizeof size);
    memset(scroll, 0, sizeof scroll);
    // Filling every byte with 0xFF makes each entry read as -1, the unmarked state; a marked row
    // holds 1.
    memset(choosen, -1, sizeof choosen);
    total = used = remaining = 0;
    hd_clear();
    set_hd_space(0, 0);
    wtitle = 1;
    title_timer = 0;
    scroll_timer = 0;
  }

  /// Every row of the main screen is 80 cells with the dividers in columns 1, 40, 80.
  static void expect_aligned() {
    // Starts below the title block, which has no divider in column 40. Rows 7 and 23 are rules, so
    // their joints replace the plain vertical bars; row 25 closes the frame and is checked apart.
    for (int r = 4; r <= 24; r++) {
      bool rule_row = r == 7 || r == 23;
      EXPECT_EQ(rule_row ? 0xC3 : 0xB3, ch(1, r)) << "row " << r;
      EXPECT_EQ(rule_row ? 0xC5 : 0xB3, ch(40, r)) << "row " << r;
      EXPECT_EQ(rule_row ? 0xB4 : 0xB3, ch(80, r)) << "row " << r;
    }
    EXPECT_EQ(0xC1, ch(40, 25));
    EXPECT_EQ(0xD9, ch(80, 25));
  }

  ScopedHeadless screen_;
  ScopedFakeClock fake_{0};
};

// Device sizes are whole KB rounded down (3500000 / 1024 gives 3417, 1023 gives 0), disk sizes are
// bytes. Each expected text is filled to its panel's width: "01: SONG.MP3 -- 3417 KB" is 23
// characters, plus 15 spaces makes 38.
TEST_F(MainScreenTest, RowsAreTheEntryTextPaddedToThePanelWidth) {
  struct Case {
    bool device;
    const char *name;
    unsigned long bytes;
    char is_dir;
    std::string shown;
  } cases[] = {
      {true, "SONG.MP3", 3500000, 0, "01: SONG.MP3 -- 3417 KB" + std::string(15, ' ')},
      {true, "tiny", 1023, 0, "01: tiny -- 0 KB" + std::string(22, ' ')},
      // A damaged entry's size field of -5 (read as 4294967291).
      {true, "bad", 4294967291ul, 0, "01: bad -- -5 bytes" + std::string(19, ' ')},
      {false, "MUSIC", 0, 1, "/MUSIC -- [DIRECTORY]" + std::string(18, ' ')},
      {false, "A.MP3", 4096, 0, "A.MP3 -- 4096 B" + std::string(24, ' ')},
      {false, "big.iso", 5000000000ul, 0, "big.iso -- 5000000000 B" + std::string(16, ' ')},
      // Bytes the console takes as cursor moves are shown as '?'.
      {false, "a\nb\rc\bd\ae", 1, 0, "a?b?c?d?e -- 1 B" + std::string(23, ' ')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A blank screen for each case is what lets the check of row 10 below prove that this case
    // wrote nothing there.
    reset_headless();
    int col = c.device ? 2 : 41;
    gotoxy(col, 9);
    if (c.device) {
      snprintf(name[0], sizeof name[0], "%s", c.name);
      size[0] = c.bytes;
      aff_rio_file(0, YELLOW, GREEN);
    } else {
      hd_clear();
      hd_append(c.name, c.bytes, c.is_dir);
      aff_hd_file(0, YELLOW, GREEN);
    }
    int w = c.device ? 38 : 39;
    EXPECT_EQ(cp(c.shown), text(col, 9, w));
    // The cursor must stop on the divider just right of the panel, column 40 or 80, still on row
    // 9: a row that wrapped or fell short would move it.
    EXPECT_EQ(col + w, wherex());
    EXPECT_EQ(9, wherey());
    // 0x2E is green (2) in the high half and yellow (14) in the low half. The padding is checked
    // too, since the cursor bar has to span the whole panel.
    for (int x = col; x < col + w; x++) ASSERT_EQ(0x2E, attr(x, 9)) << x;
    EXPECT_EQ(std::string(80, ' '), headless::row(10));
  }
}

// The furthest offset is the text's length less the panel's width: 40 characters in 38 cells run
// 0, 1, 2 and back, 45 in 39 cells reach 6. A text that just fits stays at 0.
TEST_F(MainScreenTest, LongTextsScrollToTheirEndAndBack) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  struct Case {
    bool device;
    int length;  // of the whole row text
    std::vector<int> offsets;
  } cases[] = {
      {true, 38, {0, 0, 0, 0, 0}},
      {true, 40, {0, 1, 2, 1, 0, 1, 2, 1, 0}},
      {false, 39, {0, 0, 0, 0, 0}},
      {false, 41, {0, 1, 2, 1, 0, 1, 2, 1, 0}},
      {false, 45, {0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.device ? "device " : "disk ") << c.length);
    std::string full;
    int w = c.device ? 38 : 39;
    if (c.device) {
      std::string n = letters.substr(0, c.length - 12);  // "01: " + n + " -- 0 KB"
      snprintf(name[3], sizeof name[3], "%s", n.c_str());
      size[3] = 0;
      // All device cases reuse entry 3, so the offset left by the case before has to be cleared.
      scroll[3] = 0;
      full = "04: " + n + " -- 0 KB";
    } else {
      std::string n = letters.substr(0, c.length - 7);  // n + " -- 0 B"
      hd_clear();
      // Three short names come first so that the long one is row 3, the same index as on the
      // device side.
      for (const char *other : {"a", "b", "c"}) hd_append(other, 0, 0);
      hd_append(n.c_str(), 0, 0);
      full = n + " -- 0 B";
    }
    // Guards the 12 and 7 characters taken off above for the number, separator and size; a change
    // in the row format fails here and not in the offsets.
    ASSERT_EQ((size_t)c.length, full.size());
    // The state steps only on the pass where scroll_timer is 3.
    for (size_t step = 0; step < c.offsets.size(); step++) {
      // All four passes expect the same offset, the one with scroll_timer 3 included: that picture
      // still shows the old position, and the step made in it appears in the next.
      for (int t = 0; t < 4; t++) {
        scroll_timer = t;
        gotoxy(c.device ? 2 : 41, 8);
        if (c.device)
          aff_rio_file(3, LIGHTCYAN, BLUE);
        else
          aff_hd_file(3, LIGHTCYAN, BLUE);
        std::string shown = text(c.device ? 2 : 41, 8, w);
        int want = c.offsets[step];
        std::string expect = full.substr((size_t)want, (size_t)w);
        expect.resize((size_t)w, ' ');
        ASSERT_EQ(expect, shown) << "step " << step << " pass " << t;
      }
    }
  }
}

TEST_F(MainScreenTest, BackgroundFrameFiguresAndFooter) {
  n_files = 2;
  total = 32000;
  used = 12000;
  remaining = 20000;
  // In KB these are 65535 * 32 = 2097120 in total and 1000 * 32 = 32000 free, which leaves 2065120
  // used.
  set_hd_space(65535ull * 64 * 512, 1000ull * 64 * 512);
  for (const char *n : {"a", "b", "c"}) hd_append(n, 0, 0);
  // With C: standing for the host's root, the current directory shown in the rule is simply "/".
  ScopedDrives root_drive({{'C', "/"}});
  WUBO_open_port(0x378);
  change_link_mode(-1);
  draw_background();

  // Each label replaces as many rule cells as it is long, so the row stays 80 wide. Offset 2 is
  // column 3 and offset 41 is column 42, which leaves one rule cell before each label.
  std::string where = rule("├", "┼", "┤");
  where.replace(2, 14, " 0x378 normal ");
  where.replace(41, 3, " / ");
  std::vector<std::string> want = {
      rule("┌", "", "┐"),
      cp("│" + std::string(14, ' ')) + title + std::string(16, ' ') + cp("│"),
      rule("├", "┬", "┤"),
      cp("│ Total Rio memory:  32000 KB          │ Total drive space:  2097120 KB        │"),
      cp("│ Used  Rio memory:  12000 KB          │ Used  drive space:  2065120 KB        │"),
      cp("│ Free  Rio memory:  20000 KB          │ Free  drive space:    32000 KB        │"),
      where,
  };
  for (int r = 8; r <= 22; r++)
    want.push_back(cp("│" + std::string(38, ' ') + "│" + std::string(39, ' ') + "│"));
  want.push_back(rule("├", "┼", "┤"));
  want.push_back(
      cp("│      2 File(s) found                 │      3 File(s) found                  │"));
  want.push_back(rule("└", "┴", "┘"));
  for (int r = 1; r <= 25; r++) EXPECT_EQ(want[r - 1], headless::row(r)) << "row " << r;
  for (int r = 1; r <= 25; r++)
    for (int c = 1; c <= 80; c++) {
      // The title's 48 characters follow the frame and 14 spaces, so they fill columns 16 to 63;
      // they alone are yellow on blue, the rest light cyan on blue.
      bool in_title = r == 2 && c >= 16 && c < 16 + 48;
      ASSERT_EQ(in_title ? 0x1E : 0x1B, attr(c, r)) << c << "," << r;
    }

  // Two marked files of 1536 and 2048 bytes.
  hd_size[0] = 1536;
  hd_size[2] = 2048;
  // Once a row is marked, the disk footer changes from the count of files to the marked size: 1536
  // + 2048 = 3584 bytes, shown as 3 KB.
  hd_choosen[0] = hd_choosen[2] = 1;
  draw_background();
  EXPECT_EQ(cp("│      2 File(s) found                 │      3 KB on    2 file(s)             │"),
            headless::row(24));
}

// The first drive is 252 * 1048576 = 264241152 KB. The second, at 2^64 - 1 bytes, is shown as
// 17592186044415 MB. A device total of -1 is printed unsigned, as 4294967295.
TEST_F(MainScreenTest, FiguresWiderThanTheirFieldsKeepTheRowsAligned) {
  struct Case {
    int dev_total, dev_used, dev_free;
    uint64_t total_bytes, avail_bytes;
    int marked;
    unsigned long each;
    const char *row4, *row6, *row24;
  } cases[] = {
      // 252 GB: nine digits of KB, all three figures widened alike.
      {32000, 0, 32000, 252ull << 30, 5000000ull << 10, 0, 0,
       "│ Total Rio memory:  32000 KB          │ Total drive space: 264241152 KB       │",
       "│ Free  Rio memory:  32000 KB          │ Free  drive space:   5000000 KB       │",
       "│      0 File(s) found                 │   1024 File(s) found                  │"},
      // A device header beyond reason; an unimaginable drive goes to MB.
      {-1, 1234567, 0, ~0ull, 0, 1024, 4000000000ul,
       "│ Total Rio memory: 4294967295 KB      │ Total drive space: 17592186044415 MB  │",
       "│ Free  Rio memory:          0 KB      │ Free  drive space:              0 MB  │",
       "│      0 File(s) found                 │ 4000000000 KB on 1024 file(s)         │"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row4);
    reset_headless();
    total = c.dev_total;
    used = c.dev_used;
    remaining = c.dev_free;
    set_hd_space(c.total_bytes, c.avail_bytes);
    hd_clear();
    // With 1024 rows the marked sum in KB equals the size of one file in bytes: 1024 * 4000000000
    // / 1024. The sum itself is far beyond 32 bits.
    for (int i = 0; i < 1024; i++) {
      hd_append("f", c.each, 0);
      hd_choosen[i] = i < c.marked ? 1 : -1;
    }
    draw_background();
    EXPECT_EQ(cp(c.row4), headless::row(4));
    EXPECT_EQ(cp(c.row6), headless::row(6));
    EXPECT_EQ(cp(c.row24), headless::row(24));
    // Row 5 has no expected text in the table, so its widened figures are checked only through the
    // dividers.
    expect_aligned();
  }
}

TEST_F(MainScreenTest, TitlesAlternateEvery32PassesOfTime) {
  const std::string t1 = cp("│" + std::string(14, ' ')) + title + std::string(16, ' ') + cp("│");
  const std::string t2 = cp("│" + std::string(20, ' ')) + title2 + std::string(21, ' ') + cp("│");
  // The expected rows are built around these lengths: 14 + 48 + 16 and 20 + 37 + 21 both fill the
  // 78 cells inside the frame.
  ASSERT_EQ(48u, strlen(title));
  ASSERT_EQ(37u, strlen(title2));
  // A start time other than 0 shows that the rhythm is counted from screen_start and not from the
  // clock's own zero.
  const uint64_t zero = 5000000000ull;
  screen_start(zero);
  for (int pass = 0; pass < 100; pass++) {
    // Half a pass is added so that each picture falls well inside its pass, away from the moment
    // of the swap.
    screen_time(zero + pass * LOOP_PASS_NS + LOOP_PASS_NS / 2);
    draw_background();
    // Passes 0 to 31 show `title`, 32 to 63 `title2`, 64 to 95 `title` again, and the last four
    // `title2`.
    bool first = (pass / 32) % 2 == 0;
    ASSERT_EQ(first ? t1 : t2, headless::row(2)) << "pass " << pass;
  }
}

// Long names step once in each period of four passes, on its first picture,
// however many pictures the period holds; a period slept through owes none.
TEST_F(MainScreenTest, LongNamesStepOncePerPeriodOfFourPasses) {
  const uint64_t zero = 1000;
  screen_start(zero);
  // The value 3 is kept for a new period's first picture, so pass 3, still in the starting period,
  // gives 2. Pass 4 gives 3, and 4.2, in the same period, gives 0. From 8.5 to 21 whole periods go
  // by unpainted, yet 21 gives a single 3 and 21.5 is back to 1.
  struct Step {
    double pass;  // when the picture is painted, in passes since the start
    int timer;    // scroll_timer then: 3 steps the names
  } steps[] = {{0, 0},   {1, 1}, {2.5, 2}, {3, 2},  {4, 3},    {4.2, 0}, {5, 1},
               {7.9, 2}, {8, 3}, {8.5, 0}, {21, 3}, {21.5, 1}, {24, 3}};
  for (const Step &s : steps) {
    screen_time(zero + (uint64_t)(s.pass * LOOP_PASS_NS));
    EXPECT_EQ(s.timer, scroll_timer) << "pass " << s.pass;
  }
}

// The rule above the panels: the link on the device side (F6 changes it), the
// disk panel's directory on the disk side, cut at the front with "..." to stay
// inside its half; the other cells keep the rule.
TEST_F(MainScreenTest, TheRuleAboveThePanelsSaysWhereYouAre) {
  TempDrive drive;
  const std::string deep = "music/A Rather Long Album Title (Deluxe)/Caf\xC3\xA9";
  drive.mkdir(deep);
  ASSERT_EQ(0, dos::chdir(("c:/" + cp(deep)).c_str()));
  WUBO_open_port(0x3BC);
  change_link_mode(1);
  draw_background();
  std::string full = cp(drive.root() + "/" + deep);
  ASSERT_GT(full.size(), 35u);
  std::string want = rule("├", "┼", "┤");
  want.replace(2, 11, " 0x3BC UHS ");
  want.replace(41, 37, " ..." + full.substr(full.size() - 32) + " ");
  EXPECT_EQ(want, headless::row(7));
  EXPECT_EQ(" ...", text(42, 7, 4));
  EXPECT_EQ("(Deluxe)/Caf\x82 ", text(65, 7, 14));
  expect_aligned();

  // A directory that fits is shown whole (under a short TMPDIR, as /tmp is);
  // the device side follows the mode.
  auto shown = [](const std::string &host) {
    return " " + (host.size() <= 35 ? host : "..." + host.substr(host.size() - 32)) + " ";
  };
  ASSERT_EQ(0, dos::chdir("c:/music"));
  change_link_mode(-1);
  draw_background();
  want = rule("├", "┼", "┤");
  want.replace(2, 14, " 0x3BC normal ");
  std::string dir = shown(drive.root() + "/music");
  want.replace(41, dir.size(), dir);
  EXPECT_EQ(want, headless::row(7));

  // Bytes the console takes as cursor moves, in a directory's name, show as
  // '?' as the panels show them: the rule keeps its place.
  drive.mkdir("a\rb\nc\bd\ae");
  ASSERT_EQ(0, dos::enter_host_dir((drive.root() + "/a\rb\nc\bd\ae").c_str()));
  draw_background();
  want = rule("├", "┼", "┤");
  want.replace(2, 14, " 0x3BC normal ");
  dir = shown(drive.root() + "/a?b?c?d?e");
  want.replace(41, dir.size(), dir);
  EXPECT_EQ(want, headless::row(7));
  expect_aligned();
  change_link_mode(-1);
  WUBO_open_port(0x378);
}

TEST_F(MainScreenTest, HelpScreen) {
  const char *yr = "YR";  // YELLOW on RED
  const char *cb = "CB";  // LIGHTCYAN on BLUE
  struct Row {
    const char *colours;
    std::string text;
  } rows[] = {
      {cb, rule("┌", "┬", "┐")},
      {cb, cp("│  Help for RIO side:                  │  Help for DISK side:                  │")},
      {cb, rule("├", "┼", "┤")},
      {yr, cp("│ F1: This help screen.                │ F1: This help screen.                 │")},
      {yr, cp("│ F2: Fill Rio (rule, rate, replace).  │ F2: Change disk.                      │")},
      {yr, cp("│ F3: Move marked files (play order).  │ F3: *                                 │")},
      {yr, cp("│ F4: Music view: time, bit rate.      │ F4: Music view: tags, time, rate.     │")},
      {yr, cp("│ F5: Copy selection TO disk.          │ F5: Copy TO Rio, folders, playlists.  │")},
      {yr, cp("│ F6: Change link mode                 │ F6: Change link mode                  │")},
      {yr, cp("│ F7: Refresh.                         │ F7: Refresh.                          │")},
      {yr, cp("│ F8: Delete selection.                │ F8: Delete selection                  │")},
      {yr, cp("│ F9: Initialize Rio [Erase ALL !]     │ F9: *                                 │")},
      {yr, cp("│ F10: Quit.                           │ F10: Quit.                            │")},
      {yr, rule("├", "┴", "┤")},
      {yr, cp("│ * = Unused for now.    F5 converts audio the Rio cannot play (FLAC, M4A...). │")},
      {yr, rule("├", "", "┤")},
      {cb, rule("├", "", "┤")},
      {cb, cp("│  Standard keys for the explorer:                                             │")},
      {cb, rule("├", "", "┤")},
      {cb, cp("│ Page Up / Page Down : Scroll one screen.                                     │")},
      {cb, cp("│ Home : Top.   End : Bottom.                                                  │")},
      {cb, cp("│ * and / : Invert selection and clear selection.                              │")},
      {cb, cp("│ Space / Ins: mark files, folders.   Mouse: click a row, double click, wheel. │")},
      {cb, cp("│ Tab / Left / Right : Switch panel.   Enter : Open a directory.   Esc : Quit. │")},
      {cb, rule("└", "", "┘")},
  };
  // A key typed before the help was shown does not close it; the next one does.
  headless::type_ahead('x');
  headless::ext(0x44);
  draw_help();
  EXPECT_EQ(0, headless::pending());
  EXPECT_EQ(0, bios_keys_waiting());
  EXPECT_EQ(0, bios_display_page());
  for (int r = 1; r <= 25; r++) {
    EXPECT_EQ(rows[r - 1].text, headless::row(r)) << "row " << r;
    unsigned char a = rows[r - 1].colours == yr ? 0x4E : 0x1B;
    for (int c = 1; c <= 80; c++) ASSERT_EQ(a, attr(c, r)) << c << "," << r;
  }

  // An ordinary key closes it just as well.
  reset_headless();
  headless::key(' ');
  draw_help();
  EXPECT_EQ(0, headless::pending());
  EXPECT_EQ(0xD9, ch(80, 25));
}

TEST_F(MainScreenTest, ALargerWindowGivesThePanelsItsWidthAndRowsAndCentresTheHelp) {
  headless::resize(132, 43);
  total = 32000;
  used = 12000;
  remaining = 20000;
  set_hd_space(65535ull * 64 * 512, 1000ull * 64 * 512);
  n_files = 40;
  for (int i = 0; i < n_files; i++) snprintf(name[i], sizeof name[i], "Song %02d.mp3", i + 1);
  snprintf(name[0], sizeof name[0], "%s", std::string(52, 'n').c_str());
  const std::string long_disk(58, 'd');
  hd_append(long_disk.c_str(), 1, 0);
  inuse = -1;
  selec = 32;  // the last of the 33 rows: the window stays at the top
  start = 0;
  draw_background();
  aff_rio_files();
  aff_hd_files();

  // The halves share the width as at 80 columns: 64 and 65 cells, the
  // divider in column 66; the panels take rows 8 to 40.
  EXPECT_EQ(cp("┌" + rep("─", 130) + "┐"), headless::row(1));
  EXPECT_EQ(cp("├" + rep("─", 64) + "┬" + rep("─", 65) + "┤"), headless::row(3));
  EXPECT_EQ(cp("├" + rep("─", 64) + "┼" + rep("─", 65) + "┤"), headless::row(41));
  EXPECT_EQ(cp("└" + rep("─", 64) + "┴" + rep("─", 65) + "┘"), headless::row(43));
  for (int r = 8; r <= 40; r++) {
    EXPECT_EQ(0xB3, ch(66, r)) << r;
    EXPECT_EQ(0xB3, ch(132, r)) << r;
  }
  EXPECT_EQ(std::string(title), text(42, 2, 48));
  // The figures stand where they stand at 80 columns in either half.
  EXPECT_EQ(cp("│ Total Rio memory:  32000 KB" + std::string(36, ' ') +
               "│ Total drive space:  2097120 KB"),
            text(1, 4, 97));
  EXPECT_EQ(cp("│      1 File(s) found"), text(66, 42, 22));
  // Names use the room: neither long name is cut.
  EXPECT_EQ("01: " + std::string(52, 'n') + " -- 0 KB", text(2, 8, 64));
  EXPECT_EQ(long_disk + " -- 1 B", text(67, 8, 65));
  EXPECT_EQ("33: Song 33.mp3 -- 0 KB", text(2, 40, 23));
  EXPECT_EQ(0x2F, attr(2, 40));  // the cursor row
  EXPECT_EQ(0, start);
  int row = -1;
  EXPECT_EQ(1, panel_at(131, 40, &row));
  EXPECT_EQ(32, row);
  EXPECT_EQ(-1, panel_at(65, 8, &row));
  EXPECT_EQ(0, row);
  EXPECT_EQ(0, panel_at(66, 8, &row));
  EXPECT_EQ(33, panel_rows());

  // The help screen: its 80x25 in the middle, from column 27 and row 10.
  headless::key(' ');
  draw_help();
  EXPECT_EQ(rule("┌", "┬", "┐"), text(27, 10, 80));
  EXPECT_EQ(rule("└", "", "┘"), text(27, 34, 80));
  EXPECT_EQ(std::string(132, ' '), headless::row(9));
  EXPECT_EQ(std::string(26, ' '), text(1, 20, 26));
}

}  // namespace
