/*
 * Exercises the screen primitives against the headless console, comparing characters, colours,
 * cursor position and the displayed page with exact values. Drawing goes to page 0 even while page
 * 1 is shown, so the page tests read both the memory and the picture on display. Tables of cases
 * call reset() where an earlier case's output would disturb the next.
 */
#include "ui/screen.h"

#include <climits>
#include <cstring>

#include "ui/ui_testutil.h"

using headless::attr;
using headless::ch;
using headless::text;

class ScreenTest : public UiTest {};

TEST_F(ScreenTest, CompleteLineFillsUpToEndOnly) {
  struct Case {
    // The last two cases are edges: a cursor already past the end writes nothing, and an end of 81
    // fills column 80 too. That write wraps the cursor, so its position is checked only for ends
    // up to 80.
    int from, end, spaces;
  } cases[] = {{10, 70, 60}, {69, 70, 1}, {70, 70, 0}, {75, 70, 0}, {1, 81, 80}};
  for (const Case &c : cases) {
    reset();
    gotoxy(1, 5);
    for (int i = 0; i < 80; i++) cprintf("x");
    gotoxy(c.from, 5);
    complete_line(c.end);
    EXPECT_EQ(c.spaces, count(1, 5, 80, ' ')) << c.from << " -> " << c.end;
    EXPECT_EQ(c.spaces, count(c.from, 5, c.spaces, ' '));
    if (c.end <= 80) {
      EXPECT_EQ(c.from < c.end ? c.end : c.from, wherex());
      EXPECT_EQ(5, wherey());
    }
  }
}

TEST_F(ScreenTest, MakeBarCountsDoneCellsAndNeverOverflows) {
  struct Case {
    int fait, afaire, dark;
  } cases[] = {{0, 10, 0}, {10, 10, 47}, {1, 3, 15}, {0, 4, 0},    {1, 4, 11},
               {2, 4, 23}, {3, 4, 35},   {1, 1, 47}, {11, 10, 47}, {INT_MAX, 1, 47},
               {5, 0, 0},  {0, 0, 0},    {5, -3, 0}, {-1, 5, 0},   {INT_MIN, 7, 0}};
  for (const Case &c : cases) {
    char buf[64];
    memset(buf, 'Z', sizeof buf);
    make_bar(47, c.fait, c.afaire, buf);
    int dark = 0;
    while (dark < 47 && (unsigned char)buf[dark] == 0xB2) dark++;
    EXPECT_EQ(c.dark, dark) << c.fait << "/" << c.afaire;
    for (int i = dark; i < 47; i++) EXPECT_EQ(0xB0, (unsigned char)buf[i]) << i;
    EXPECT_EQ(0, buf[47]);
    // Bytes after the terminator must keep their fill, which shows that nothing is written past
    // ret[47].
    for (int i = 48; i < 64; i++) EXPECT_EQ('Z', buf[i]);
  }
}

TEST_F(ScreenTest, DrawBoxGeometryAndColours) {
  draw_box(10, 12, 70, 13, "[> OK <]");
  EXPECT_EQ("\xC9\xCD[\xFE]", text(9, 11, 5));
  EXPECT_EQ(std::string(56, '\xCD'), text(14, 11, 56));
  EXPECT_EQ(0xBB, ch(70, 11));
  EXPECT_EQ(0xBA, ch(9, 12));
  EXPECT_EQ(0xBA, ch(70, 12));
  EXPECT_EQ(std::string(60, ' '), text(10, 12, 60));  // inside left alone
  EXPECT_EQ(0x07, attr(10, 12));
  EXPECT_EQ(0xC8, ch(9, 13));
  EXPECT_EQ(std::string(51, '\xCD'), text(10, 13, 51));
  // The 8-character label starts at x2 - (8 + 1) = 61 and ends at 68, so one edge cell remains
  // between it and the corner at column 70.
  EXPECT_EQ("[> OK <]", text(61, 13, 8));
  EXPECT_EQ("\xCD\xBC", text(69, 13, 2));
  EXPECT_EQ(std::string(80, ' '), headless::row(10));
  EXPECT_EQ(std::string(80, ' '), headless::row(14));

  for (int col = 9; col <= 70; col++) {
    // Column 12 is the square inside the brackets of the top edge, the one green cell there.
    bool green = col == 12;
    EXPECT_EQ(green ? 0x7A : 0x7F, attr(col, 11)) << col;
    green = col >= 61 && col <= 68;
    EXPECT_EQ(green ? 0x7A : 0x7F, attr(col, 13)) << col;
  }
  EXPECT_EQ(69, wherex());
  cprintf("c");
  EXPECT_EQ(0x7A, attr(69, 13));  // leaves light green on light grey
}

TEST_F(ScreenTest, DrawBoxWithEmptyTextLeavesBottomEdgeWhole) {
  draw_box(10, 8, 70, 11, "");
  EXPECT_EQ(std::string(60, '\xCD'), text(10, 11, 60));
  for (int r = 8; r <= 10; r++) {
    EXPECT_EQ(0xBA, ch(9, r));
    EXPECT_EQ(0xBA, ch(70, r));
  }
}

TEST_F(ScreenTest, FreezeHidesPage0UntilSetpage0) {
  gotoxy(1, 1);
  cprintf("old picture");
  freeze();
  EXPECT_EQ(1, bios_display_page());
  // 4000 bytes are 80 x 25 cells of two bytes each, a character and its attribute.
  EXPECT_EQ(0, memcmp(vtxt, vtxt + TEXT_PAGE_BYTES, 4000));
  EXPECT_EQ("old picture", headless::shown_row(1).substr(0, 11));

  gotoxy(1, 1);
  cprintf("new picture");
  wait_retrace();
  EXPECT_EQ("old picture", headless::shown_row(1).substr(0, 11));
  EXPECT_EQ("new picture", text(1, 1, 11));

  setpage(0);
  EXPECT_EQ(0, bios_display_page());
  // setpage() waits before it switches and not after, so one more retrace has to pass before the
  // shown picture is read.
  wait_retrace();
  EXPECT_EQ("new picture", headless::shown_row(1).substr(0, 11));
}

TEST_F(ScreenTest, FreezeAndSetpageWaitForRetraces) {
  long before = headless::retraces();
  freeze();
  // freeze() waits on both sides of the page switch, setpage() only before it.
  EXPECT_EQ(before + 2, headless::retraces());
  setpage(0);
  EXPECT_EQ(before + 3, headless::retraces());
}

TEST_F(ScreenTest, PutLastCharDoesNotScroll) {
  gotoxy(1, 1);
  cprintf("top row");
  gotoxy(5, 6);
  // Writing straight to video memory leaves the cursor where it was; printing in the last cell
  // would move it on and scroll the top row away. The attribute is 1 * 16 + 11 = 0x1B.
  put_last_char((char)0xD9, LIGHTCYAN, BLUE);
  EXPECT_EQ(0xD9, ch(80, 25));
  EXPECT_EQ(0x1B, attr(80, 25));
  EXPECT_EQ("top row", text(1, 1, 7));
  EXPECT_EQ(5, wherex());
  EXPECT_EQ(6, wherey());
}

TEST_F(ScreenTest, FlushKeysDropsTypeAhead) {
  headless::type_ahead('a');
  // A second entry, with character 0 and a scan code, checks that one flush empties the whole
  // buffer.
  headless::type_ahead(0, 0x3B);
  EXPECT_TRUE(kbhit());
  flush_keys();
  EXPECT_FALSE(kbhit());
}
