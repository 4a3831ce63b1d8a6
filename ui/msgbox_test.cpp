#include "ui/msgbox.h"

#include <string>
#include <vector>

#include "platform/mouse.h"
#include "ui/ui_testutil.h"

using headless::attr;
using headless::ch;
using headless::text;

class MsgBoxTest : public UiTest {
 protected:
  /// Checks that the text area holds exactly `lines` (each padded to 60
  /// columns) centred on row 12, framed in columns 9 and 70.
  void expect_box(const std::vector<std::string> &lines) {
    int n = (int)lines.size();
    // The same integer division as in paint(): one line sits on row 12, two or three start on row
    // 11, nine on row 8.
    int y = 12 - n / 2;
    for (int i = 0; i < n; i++) {
      // A line must not exceed 60 characters, since the padding count is unsigned and would wrap.
      std::string want = lines[i] + std::string(60 - lines[i].size(), ' ');
      EXPECT_EQ(want, text(10, y + i, 60)) << "line " << i;
      EXPECT_EQ(0xBA, ch(9, y + i));
      EXPECT_EQ(0xBA, ch(70, y + i));
      // 0x70 is black on light grey. ASSERT stops at the first wrong column instead of reporting
      // up to 60.
      for (int col = 10; col <= 69; col++) ASSERT_EQ(0x70, attr(col, y + i)) << col;
    }
    // The corners lie one row outside the text, on y - 1 and y + n.
    EXPECT_EQ(0xC9, ch(9, y - 1));
    EXPECT_EQ(0xBB, ch(70, y - 1));
    EXPECT_EQ(0xC8, ch(9, y + n));
    EXPECT_EQ(0xBC, ch(70, y + n));
    // The rows just beyond the frame must be blank, which catches a line too many. The guards skip
    // rows that are off the screen.
    if (y - 2 >= 1) {
      EXPECT_EQ(std::string(80, ' '), headless::row(y - 2));
    }
    if (y + n + 1 <= 25) {
      EXPECT_EQ(std::string(80, ' '), headless::row(y + n + 1));
    }
  }
};

TEST_F(MsgBoxTest, OneLineQuestion) {
  GUI_box("Do you really want to delete those %i files ?", 12);
  EXPECT_EQ("Do you really want to delete those 12 files ?", text(10, 12, 45));
  // The 45 characters of text leave 15 columns, which must be padded in the box colour.
  EXPECT_EQ(std::string(15, ' '), text(55, 12, 15));
  expect_box({"Do you really want to delete those 12 files ?"});
  EXPECT_EQ(std::string(60, '\xCD'), text(10, 13, 60));  // no prompt
}

TEST_F(MsgBoxTest, ControlBytesOfANameStayInsideTheBox) {
  // A host name with a musical note lists as CP437 0x0D; the console would
  // take it (and 0x08, 0x07) as a cursor move and paint over the frame.
  GUI_box("Copying \"%s\"...",
          "\x0D a\x08"
          "b\x07.mp3");
  // Each control byte becomes one '?', so the line keeps its length. The literal above is split
  // after \x08 because the b would otherwise be read as another hex digit.
  expect_box({"Copying \"? a?b?.mp3\"..."});
}

// A line ends at a newline, at a space from its 46th character on, or before the 60th character.
// Newlines and spaces are swallowed by the break, other characters open the next line. That
// opening character is not counted, so in an unbroken run the first line holds 59 and later ones
// 60: 130 gives 59, 60 and 11. A space in place 45 stays, one in place 46 breaks. Text ending in a
// break still gets an empty last line.
TEST_F(MsgBoxTest, LineBreaks) {
  const std::string a45(45, 'a');
  struct Case {
    std::string message;
    std::vector<std::string> lines;
  } cases[] = {
      {"Rio cannot handle more than 60 files at the same time ! Try to delete "
       "some files or compress all your files in one...",
       {"Rio cannot handle more than 60 files at the same",
        "time ! Try to delete some files or compress all", "your files in one..."}},
      {std::string(59, 'a'), {std::string(59, 'a')}},
      {std::string(60, 'a'), {std::string(59, 'a'), "a"}},
      {std::string(130, 'a'), {std::string(59, 'a'), std::string(60, 'a'), std::string(11, 'a')}},
      {std::string(44, 'a') + " b", {std::string(44, 'a') + " b"}},
      {a45 + " b", {a45, "b"}},
      {a45 + "  b", {a45, " b"}},
      {a45 + "bc d", {a45 + "bc", "d"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\n\n", {"", "", ""}},
      {"ends in newline\n", {"ends in newline", ""}},
      {a45 + " ", {a45, ""}},
      {"", {""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    reset();
    GUI_box("%s", c.message.c_str());
    expect_box(c.lines);
  }
}

TEST_F(MsgBoxTest, RioLimitMessageFrameRows) {
  GUI_box(
      "Rio cannot handle more than %i files at the same time ! Try to delete "
      "some files or compress all your files in one...",
      60);
  // Three lines start on row 11 (12 - 3 / 2), which puts the frame on rows 10 and 14.
  EXPECT_EQ(0xC9, ch(9, 10));
  EXPECT_EQ("Rio cannot handle more than 60 files at the same", text(10, 11, 48));
  EXPECT_EQ(0xBC, ch(70, 14));
}

// The message is formatted once and then painted character by character, so directives inside a
// file name are never interpreted.
TEST_F(MsgBoxTest, PercentFromArgumentIsShownAsIs) {
  GUI_box("Error: %s", "100%d %s %n%%.mp3");
  expect_box({"Error: 100%d %s %n%%.mp3"});
}

TEST_F(MsgBoxTest, GuiAffPaintsWithoutFrame) {
  GUI_aff("hello %s", "there");
  // The 11 characters are padded to the full 60 columns, while row 11 and column 9, where a frame
  // would be, stay blank.
  EXPECT_EQ("hello there" + std::string(49, ' '), text(10, 12, 60));
  EXPECT_EQ(std::string(80, ' '), headless::row(11));
  EXPECT_EQ(' ', ch(9, 12));
}

TEST_F(MsgBoxTest, OverlongMessageIsCutAt511Characters) {
  // The 512 byte buffer keeps one byte for the terminator. Counting over the whole screen also
  // finds characters painted outside the box.
  std::string big(700, 'q');
  GUI_box("%s", big.c_str());
  int painted = 0;
  for (int r = 1; r <= 25; r++) painted += count(1, r, 80, 'q');
  EXPECT_EQ(511, painted);
  // 511 = 59 + 7 * 60 + 32: nine lines from row 8.
  EXPECT_EQ(std::string(59, 'q'), text(10, 8, 59));
  EXPECT_EQ(std::string(32, 'q'), text(10, 16, 32));
}

// Prompts end in column 68, one cell before the corner in column 70 is reached, so the start
// column depends on the length: 8 characters start at 61, 10 at 59.
TEST_F(MsgBoxTest, PromptsOnBottomEdge) {
  struct Case {
    const char *prompt;
    int col;
    void (*show)();
  } cases[] = {
      {"[> OK <]", 61, [] { GUI_box_ok("m"); }},
      {"Escape: [> NO <] - [> YES <] :Enter", 34, [] { GUI_box_yes_no("m"); }},
      {"[ 1 or 2 ]", 59, [] { GUI_box_choice(1, "m"); }},
      {"[ 1 or 2 ]", 59, [] { GUI_box_choice(2, "m"); }},
      {"[ 1 to 3 ]", 59, [] { GUI_box_choice(3, "m"); }},
      {"[ 1 to 9 ]", 59, [] { GUI_box_choice(9, "m"); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.prompt);
    reset();
    // Enter closes the OK and yes/no boxes. A choice box ignores it and takes the '1'.
    headless::key(13);
    headless::key('1');
    c.show();
    int len = (int)strlen(c.prompt);
    EXPECT_EQ(68, c.col + len - 1);
    EXPECT_EQ(c.prompt, text(c.col, 13, len));
    EXPECT_EQ(std::string(c.col - 10, '\xCD'), text(10, 13, c.col - 10));
    EXPECT_EQ("\xCD\xBC", text(69, 13, 2));
    for (int col = c.col; col <= 68; col++) EXPECT_EQ(0x7A, attr(col, 13));
    // This character shows where the box left the cursor, just after the prompt, and in which
    // colour.
    cprintf("c");
    EXPECT_EQ(0x7A, attr(69, 13));  // returns in light green on light grey
  }
}

// Keys that answer nothing keep the box waiting. Extended keys arrive negated, so Alt-Y is -21 and
// matches no letter.
TEST_F(MsgBoxTest, YesNoKeys) {
  struct Case {
    std::vector<int> keys;  // negative: extended key with that scan code
    char answer;
  } cases[] = {
      {{'y'}, 1},          {{'Y'}, 1},       {{13}, 1},         {{'n'}, 0},
      {{'N'}, 0},          {{27}, 0},        {{-0x3B, 'y'}, 1}, {{'q', 'n'}, 0},
      {{' ', 'x', 13}, 1}, {{-0x15, 27}, 0},  // Alt-Y is not yes
      {{0xD9, 'Y'}, 1},
  };
  for (const Case &c : cases) {
    reset();
    for (int k : c.keys) {
      if (k < 0)
        headless::ext(-k);
      else
        headless::key(k);
    }
    EXPECT_EQ(c.answer, GUI_box_yes_no("Do you really want to quit ZUNA ?"))
        << "first key " << c.keys[0];
    // Nothing left over means the box read up to the last key: had 'q' been taken as an answer,
    // 'n' would still be pending.
    EXPECT_EQ(0, headless::pending());
  }
}

// With three choices, '0', '4', '9', Escape, Enter and extended keys are all passed over until a
// digit from 1 to 3 comes.
TEST_F(MsgBoxTest, ChoiceKeys) {
  struct Case {
    std::vector<int> keys;
    char answer;
  } cases[] = {
      {{'1'}, 1}, {{'2'}, 2}, {{'3'}, 3}, {{'0', '4', 27, '2'}, 2}, {{-0x3C, '9', 13, '3'}, 3},
  };
  for (const Case &c : cases) {
    reset();
    for (int k : c.keys) {
      if (k < 0)
        headless::ext(-k);
      else
        headless::key(k);
    }
    EXPECT_EQ(c.answer, GUI_box_choice(3, "\"%s\" exists. 1: replace 2: skip 3: cancel", "a"))
        << "first key " << c.keys[0];
    EXPECT_EQ(0, headless::pending());
  }
}

TEST_F(MsgBoxTest, ChoiceOutOfRangeShowsNothingAndReadsNoKey) {
  for (int n : {10, 100, 0, -1}) {
    reset();
    headless::key('1');
    EXPECT_EQ(-1, GUI_box_choice(n, "never shown")) << n;
    // The queued '1' is still there, so the box returned before any read, and the blank rows show
    // that it painted nothing.
    EXPECT_EQ(1, headless::pending());
    for (int r = 1; r <= 25; r++) EXPECT_EQ(std::string(80, ' '), headless::row(r));
  }
}

// A question must not be answered by keys typed before it appeared. dialog_key() reports them as 0
// and empties the buffer, so only the scripted key counts; otherwise the first box would return 1.
TEST_F(MsgBoxTest, KeyTypedBeforeQuestionIsDiscarded) {
  headless::type_ahead('y');
  headless::type_ahead('y');
  headless::key('n');
  EXPECT_EQ(0, GUI_box_yes_no("question"));

  reset();
  headless::type_ahead('3');
  headless::key('1');
  EXPECT_EQ(1, GUI_box_choice(3, "choice"));

  reset();
  headless::type_ahead(0, 0x3B);
  headless::key(13);
  EXPECT_EQ(1, GUI_box_yes_no("question"));
}

TEST_F(MsgBoxTest, KeyTypedBeforeOkClosesItAtOnce) {
  headless::type_ahead('x');
  headless::type_ahead('z');
  headless::key('s');
  GUI_box_ok("notice");
  EXPECT_EQ(1, headless::pending());  // the scripted key was never waited for
  EXPECT_FALSE(kbhit());
  EXPECT_EQ("notice", text(10, 12, 6));
}

// An extended key is a 0 followed by its scan code. The box has to take both, or the scan code
// would reach the next reader as a key of its own.
TEST_F(MsgBoxTest, OkReadsBothHalvesOfAnExtendedKey) {
  headless::ext(0x3B);
  headless::key('a');
  GUI_box_ok("notice");
  EXPECT_EQ(1, headless::pending());
  EXPECT_EQ('a', getch());
}

// 0x48 is 72 and comes back as -72, the value of K_UP; 0x44 gives K_F10.
TEST_F(MsgBoxTest, DialogKeyReadsExtendedKeysNegated) {
  headless::ext(0x48);
  EXPECT_EQ(-72, dialog_key());
  headless::ext(0x44);
  EXPECT_EQ(-68, dialog_key());
  headless::key('a');
  EXPECT_EQ('a', dialog_key());
  headless::key(0xD9);
  // 0xD9 is 217, which becomes 217 - 256 = -39, so ordinary bytes above 127 share the negative
  // range with extended keys.
  EXPECT_EQ(-39, dialog_key());  // keys are signed 8-bit values
  headless::type_ahead('b');
  EXPECT_EQ(0, dialog_key());
  EXPECT_FALSE(kbhit());
}

// A click on a box's button row answers it as the key named there; a click
// anywhere else in the box does nothing.
namespace {
int g_click_x, g_click_y, g_waits;
void click_then_two() {
  // The first wait for input delivers the click and each later one a '2', which ends a choice box
  // whose click hit nothing. It answers nothing in a yes/no box, so the clicks there have to land
  // on a button.
  if (g_waits++ == 0)
    mouse_put(MOUSE_CLICK, g_click_x, g_click_y);
  else
    bios_put_key(0, '2');
}
}  // namespace

// The yes/no prompt starts in column 34: NO covers 34 to 49, YES 53 to 68. In "[ 1 to 3 ]" from
// column 59, the 1 is in column 61 and the 3 in 66. No 2 is printed there, so an answer of 2 from
// that box comes from the later key.
TEST_F(MsgBoxTest, AClickOnTheButtonRowAnswersAsTheKeyNamedThere) {
  struct Case {
    int x, y;
    int choices;  // 0: the yes/no box
    int answer;
  } cases[] = {
      {34, 13, 0, 0}, {49, 13, 0, 0},
      {53, 13, 0, 1}, {68, 13, 0, 1},  // Escape: NO, YES :Enter
      {61, 13, 3, 1}, {66, 13, 3, 3},
      {63, 13, 3, 2}, {61, 12, 3, 2},  // "to" and the message: no answer
      {61, 13, 2, 1}, {66, 13, 2, 2},
  };
  headless::set_starve_hook(click_then_two);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " in " +
                 std::to_string(c.choices));
    reset();
    headless::set_starve_hook(click_then_two);
    // g_waits restarts at 0 for each case, or the hook would skip the click.
    g_click_x = c.x, g_click_y = c.y, g_waits = 0;
    int got = c.choices ? GUI_box_choice(c.choices, "m") : GUI_box_yes_no("m");
    EXPECT_EQ(c.answer, got);
    // Once answered, clicks are the main screen's again.
    mouse_put(MOUSE_CLICK, c.x, c.y);
    MouseEvent e;
    // The box drops its click zones once answered, so a click on the same cell now arrives as a
    // mouse event.
    EXPECT_EQ(1, mouse_get(&e));
  }
}

namespace {
// The first wait of a box: the window grows to 132x43; the second: a click
// where YES stands in the middle of the new size.
int g_resize_waits = 0;
void grow_then_click_yes() {
  if (g_resize_waits++ == 0) {
    headless::resize(132, 43);
    bios_put_key(0, 'x');  // no answer
  } else {
    mouse_put(MOUSE_CLICK, 80, 22);
  }
}
}  // namespace

TEST_F(MsgBoxTest, ABoxStaysCentredWhenTheWindowGrowsAndItsButtonsMoveWithIt) {
  console_on_resize(box_redraw);
  headless::set_starve_hook(grow_then_click_yes);
  g_resize_waits = 0;
  EXPECT_EQ(1, GUI_box_yes_no("Do you really want to quit ZUNA ?"));
  EXPECT_EQ(2, g_resize_waits);
  // Text area from column 36 on row 21: columns 10 and row 12 at 80x25,
  // moved by half of what the window grew.
  EXPECT_EQ("Do you really want to quit ZUNA ?", text(36, 21, 33));
  EXPECT_EQ(0xC9, ch(35, 20));
  EXPECT_EQ(0xBC, ch(96, 22));
  EXPECT_EQ("[> YES <] :Enter", text(79, 22, 16));
}

TEST_F(MsgBoxTest, OnAUtf8TerminalANameShowsInItsScriptAndWideCharactersCountTwoCells) {
  console_set_unicode(true);
  // A UTF-8 name and a CP437 one ("\x82" is "é") in one message.
  GUI_box("Copying \"%s\"... \"%s\"", "\xE6\x97\xA5\xE6\x9C\xAC.mp3", "\x82t\x82");
  const uint32_t *g = console_glyphs(vtxt);
  auto at = [&](int col, int row) { return g[(row - 1) * text_cols() + (col - 1)]; };
  EXPECT_EQ("Copying \"", text(10, 12, 9));
  EXPECT_EQ(0x65E5u, at(19, 12));
  EXPECT_EQ(TEXT_WIDE_RIGHT, at(20, 12));
  EXPECT_EQ(0x672Cu, at(21, 12));
  EXPECT_EQ(".mp3\"... \"\x82t\x82\"", text(23, 12, 14));
  EXPECT_EQ(0u, at(33, 12));  // a CP437 name stays in its bytes
  EXPECT_EQ(0xBA, ch(70, 12));

  // 30 wide characters are 60 cells: the hard cut comes after 29 (58
  // cells), the 30th opens the next line; no line passes column 69.
  reset();
  console_set_unicode(true);
  std::string wide;
  for (int i = 0; i < 31; i++) wide += "\xE6\x97\xA5";
  GUI_box("%s", wide.c_str());
  g = console_glyphs(vtxt);
  EXPECT_EQ(0x65E5u, at(66, 11));
  EXPECT_EQ(0u, at(68, 11));
  EXPECT_EQ(' ', ch(68, 11));
  EXPECT_EQ(0x65E5u, at(10, 12));
  EXPECT_EQ(0x65E5u, at(12, 12));
  EXPECT_EQ(' ', ch(14, 12));
  EXPECT_EQ(0xBA, ch(70, 11));
  EXPECT_EQ(0xBA, ch(70, 12));
}
