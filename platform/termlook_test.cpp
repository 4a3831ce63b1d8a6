#include "platform/termlook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/console.h"

namespace {

// The attributes the screens use for the rows that must stay apart.
constexpr unsigned char PANEL = LIGHTCYAN | BLUE << 4;
constexpr unsigned char DIRECTORY = LIGHTGREEN | BLUE << 4;
constexpr unsigned char MARKED = YELLOW | BLUE << 4;
constexpr unsigned char CURSOR = WHITE | GREEN << 4;
constexpr unsigned char CURSOR_MARKED = YELLOW | GREEN << 4;
constexpr unsigned char BOX_TEXT = BLACK | LIGHTGRAY << 4;
constexpr unsigned char BOX_BUTTONS = LIGHTGREEN | LIGHTGRAY << 4;

bool same(const TermLook &a, const TermLook &b) {
  return a.pair == b.pair && a.fg == b.fg && a.bg == b.bg && a.bold == b.bold &&
         a.reverse == b.reverse;
}

TEST(TermLookTest, TheTerminalKindFollowsItsColoursAndNoColor) {
  const struct {
    bool has;
    int colours, pairs;
    const char *no_color;
    TermKind want;
  } cases[] = {
      {true, 256, 65536, nullptr, TERM_16_COLOURS},  // xterm-256color
      {true, 16, 256, nullptr, TERM_16_COLOURS},
      {true, 256, 64, nullptr, TERM_8_COLOURS},  // too few pairs for 16 x 8
      {true, 8, 64, nullptr, TERM_8_COLOURS},    // linux, screen, tmux
      {true, 8, 64, "", TERM_8_COLOURS},         // an empty NO_COLOR asks nothing
      {false, 0, 0, nullptr, TERM_MONOCHROME},   // vt100, xterm-mono
      {true, 2, 2, nullptr, TERM_MONOCHROME},
      {true, 256, 65536, "1", TERM_MONOCHROME},
      {true, 8, 64, "yes", TERM_MONOCHROME},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.want, term_kind(c.has, c.colours, c.pairs, c.no_color))
        << c.colours << " colours, " << c.pairs << " pairs, NO_COLOR "
        << (c.no_color ? c.no_color : "(unset)");
}

// On every kind the cursor bar, a marked row (on the bar too), a box and its
// buttons can be told from the panel rows around them.
TEST(TermLookTest, EveryKindKeepsTheCursorMarksAndBoxesApart) {
  for (TermKind k : {TERM_16_COLOURS, TERM_8_COLOURS, TERM_MONOCHROME}) {
    SCOPED_TRACE(k);
    TermLook panel = term_look(k, PANEL), cursor = term_look(k, CURSOR);
    TermLook marked = term_look(k, MARKED), both = term_look(k, CURSOR_MARKED);
    TermLook box = term_look(k, BOX_TEXT), buttons = term_look(k, BOX_BUTTONS);
    EXPECT_FALSE(same(panel, cursor));
    EXPECT_FALSE(same(panel, marked));
    EXPECT_FALSE(same(cursor, both));
    EXPECT_FALSE(same(panel, box));
    EXPECT_FALSE(same(box, buttons));
  }
}

TEST(TermLookTest, MonochromeIsReverseForBarsAndBoldForMarks) {
  const struct {
    unsigned char attr;
    bool bold, reverse;
  } cases[] = {
      {PANEL, false, false},     {DIRECTORY, false, false},   {MARKED, true, false},
      {CURSOR, false, true},     {CURSOR_MARKED, true, true}, {BOX_TEXT, false, true},
      {BOX_BUTTONS, true, true}, {0x07, false, false},
  };
  for (const auto &c : cases) {
    TermLook l = term_look(TERM_MONOCHROME, c.attr);
    EXPECT_EQ(c.bold, l.bold) << std::hex << int(c.attr);
    EXPECT_EQ(c.reverse, l.reverse) << std::hex << int(c.attr);
    EXPECT_EQ(0, l.pair) << std::hex << int(c.attr);
  }
}

TEST(TermLookTest, ColourKindsMapEveryAttributeToItsOwnPair) {
  // 16 colours: 128 pairs of their own, bright colours as colours 8-15.
  TermLook l = term_look(TERM_16_COLOURS, PANEL);
  EXPECT_EQ(8 + 6, l.fg);  // curses numbers: cyan 6, blue 4
  EXPECT_EQ(4, l.bg);
  EXPECT_FALSE(l.bold);
  // 8 colours: the same colour pair for bright and dark, bright as bold;
  // white on black is pair 0, the terminal's own.
  TermLook bright = term_look(TERM_8_COLOURS, WHITE), dark = term_look(TERM_8_COLOURS, LIGHTGRAY);
  EXPECT_EQ(bright.pair, dark.pair);
  EXPECT_EQ(0, dark.pair);
  EXPECT_TRUE(bright.bold);
  EXPECT_FALSE(dark.bold);
  for (TermKind k : {TERM_16_COLOURS, TERM_8_COLOURS}) {
    bool seen[256] = {};
    for (int a = 0; a < 128; a++) {
      TermLook t = term_look(k, static_cast<unsigned char>(a));
      int key = k == TERM_8_COLOURS ? t.pair : t.pair - 1;
      if (k == TERM_8_COLOURS && (a & 8)) continue;  // bright shares its pair
      ASSERT_GE(key, 0);
      ASSERT_LT(key, 256);
      EXPECT_FALSE(seen[key]) << "attribute " << a << " shares pair " << t.pair;
      seen[key] = true;
    }
  }
}

TEST(TermLookTest, AnUnusableTerminalIsRefusedWithTheWayOut) {
  char why[512];
  const struct {
    const char *term;
    bool found, addressable;
    const char *want;
  } cases[] = {
      {"dumb", true, false,
       "zuna: terminal 'dumb' cannot show the screen; use a terminal such as xterm, or the "
       "command line (zuna ls)"},
      {nullptr, false, false,
       "zuna: the terminal type is not set (TERM) and cannot show the screen; use a terminal "
       "such as xterm, or the command line (zuna ls)"},
      {"", false, false,
       "zuna: the terminal type is not set (TERM) and cannot show the screen; use a terminal "
       "such as xterm, or the command line (zuna ls)"},
      {"vt-nowhere", false, false,
       "zuna: terminal 'vt-nowhere' is not known here; the package ncurses-term holds more "
       "terminal descriptions, or TERM=xterm-256color is a common fix; or use the command "
       "line (zuna ls)"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(0, term_usable("zuna", c.term, c.found, c.addressable, why, sizeof why));
    EXPECT_STREQ(c.want, why);
  }
  EXPECT_EQ(1, term_usable("zuna", "xterm", true, true, why, sizeof why));
}

TEST(TermLookTest, TheNoticeWrapsToTheWidthAndNamesTheSizes) {
  char lines[8][128];
  int n = term_notice(60, 20, lines, 8);
  ASSERT_EQ(2, n);
  EXPECT_STREQ("Zuna needs an 80x24 terminal to show its whole frame (this", lines[0]);
  EXPECT_STREQ("one is 60x20). F10: Quit.", lines[1]);
  // Narrow: every line fits, a word longer than the width is cut, and the
  // lines asked for are the most given.
  n = term_notice(6, 30, lines, 8);
  std::string all;
  for (int i = 0; i < n; i++) {
    EXPECT_LE(strlen(lines[i]), 6u) << lines[i];
    all += lines[i];
  }
  EXPECT_EQ(8, n);
  EXPECT_EQ(0u, all.find("Zunaneedsan80x24"));
}

TEST(TermLookTest, AShortTerminalLeavesOutTheRuleAboveTheFooter) {
  unsigned char page[TEXT_COLS * TEXT_ROWS * 2];
  for (int i = 0; i < TEXT_COLS * TEXT_ROWS; i++) page[i * 2] = ' ', page[i * 2 + 1] = 0x1B;
  unsigned char *row23 = page + 22 * TEXT_COLS * 2;
  EXPECT_EQ(25, term_short_dropped_row(page));  // a blank row is not a rule
  for (int c = 0; c < TEXT_COLS; c++) row23[c * 2] = 0xC4;
  row23[0] = 0xC3, row23[39 * 2] = 0xC5, row23[79 * 2] = 0xB4;
  EXPECT_EQ(23, term_short_dropped_row(page));
  // A box's text on that row keeps it: the last row goes instead.
  row23[20 * 2] = 'O';
  EXPECT_EQ(25, term_short_dropped_row(page));
}

TEST(TermLookTest, ThePictureTakesTheWindowsSizeFrom80x25ToTheLargest) {
  struct Case {
    int cols, rows, want_cols, want_rows;
  } cases[] = {
      {80, 25, 80, 25},
      {132, 43, 132, 43},
      {200, 50, 200, 50},
      {80, 24, 80, 25},  // a row short: the 25-row picture, one row left out
      {132, 24, 132, 25},
      {60, 20, 80, 25},  // too small: the notice over 80x25
      {1000, 300, TEXT_MAX_COLS, TEXT_MAX_ROWS},
  };
  for (const Case &c : cases) {
    int cols = 0, rows = 0;
    term_picture_size(c.cols, c.rows, &cols, &rows);
    EXPECT_EQ(c.want_cols, cols) << c.cols << "x" << c.rows;
    EXPECT_EQ(c.want_rows, rows) << c.cols << "x" << c.rows;
  }
}

}  // namespace
