#include "app/mainloop.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/app_testutil.h"
#include "app/mainscreen.h"
#include "app/playorder.h"
#include "app/settings.h"
#include "platform/mouse.h"
#include "ui/screen.h"

namespace {

constexpr signed char UP = -72, DOWN = -80, HOME = -71, END = -79, PGUP = -73, PGDN = -81;
constexpr signed char LEFT = -75, RIGHT = -77, INSERT = -82;
constexpr signed char F3 = -61, F9 = -67, F10 = -68;

class MainLoopTest : public AppTest {
 protected:
  /// Applies `key` and paints both panels, as one pass does.
  static void press(signed char key) {
    // Paint after the key: `start` and `hd_start` are brought around the cursor in the painters'
    // `clamp_window`, so reading them straight after the key could show the old window.
    apply_key(key);
    aff_rio_files();
    aff_hd_files();
  }
};

// A window holds 15 rows. With 100 rows, End puts the cursor on 99 and the window on 99 - 14 = 85;
// Page Up goes to 84, above the window, which then starts at 84. From the top, Page Down gives
// cursor 15 and window 1, and Up to 14 leaves the window alone because 14 is still inside 1..15.
TEST_F(MainLoopTest, CursorKeysStayWithinTheListAndTheWindowFollows) {
  struct Step {
    signed char key;
    int cursor, window;
  };
  struct Case {
    const char *what;
    signed char focus;
    int rows;
    std::vector<Step> steps;
  } cases[] = {
      {"empty device panel",
       -1,
       0,
       {{UP, 0, 0}, {DOWN, 0, 0}, {HOME, 0, 0}, {END, 0, 0}, {PGUP, 0, 0}, {PGDN, 0, 0}}},
      {"empty disk panel", 1, 0, {{DOWN, 0, 0}, {END, 0, 0}, {PGDN, 0, 0}, {UP, 0, 0}}},
      {"5 device rows", -1, 5, {{PGDN, 4, 0}, {DOWN, 4, 0}, {PGUP, 0, 0}, {UP, 0, 0}}},
      {"100 disk rows",
       1,
       100,
       {{END, 99, 85}, {PGUP, 84, 84}, {HOME, 0, 0}, {PGDN, 15, 1}, {UP, 14, 1}, {UP, 13, 1}}},
      {"60 device rows", -1, 60, {{DOWN, 1, 0}, {END, 59, 45}, {DOWN, 59, 45}, {PGDN, 59, 45}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    inuse = c.focus;
    selec = start = hd_selec = hd_start = 0;
    device_rows(c.focus == -1 ? c.rows : 0);
    disk_rows(c.focus == 1 ? c.rows : 0);
    for (const Step &s : c.steps) {
      press(s.key);
      EXPECT_EQ(s.cursor, c.focus == -1 ? selec : hd_selec) << int(s.key);
      EXPECT_EQ(s.window, c.focus == -1 ? start : hd_start) << int(s.key);
    }
    EXPECT_EQ(0, c.focus == -1 ? hd_selec : selec);  // the other panel never moves
  }
}

TEST_F(MainLoopTest, DeviceHeaderClaimingMoreThan60RowsStopsAtRow59) {
  device_rows(60);
  // Raised after the rows are filled, so the count and the table disagree. A cursor bounded by
  // `n_files` would land on 74 at End instead of the last real row, 59.
  n_files = 75;
  inuse = -1;
  press(END);
  EXPECT_EQ(59, selec);
  press(DOWN);
  EXPECT_EQ(59, selec);
  press(' ');
  EXPECT_EQ(1, choosen[59]);
}

TEST_F(MainLoopTest, SpaceAndInsertMarkAndMoveDown) {
  for (signed char key : {static_cast<signed char>(' '), INSERT}) {
    SCOPED_TRACE(int(key));
    // A mark is 1 and no mark is -1. Filling bytes with -1 gives 0xFF throughout, which reads as
    // -1 in a signed element of any width.
    memset(choosen, -1, sizeof choosen);
    device_rows(3);
    inuse = -1;
    selec = 1;
    press(key);
    EXPECT_EQ(1, choosen[1]);
    EXPECT_EQ(2, selec);
    press(key);  // the last row: marked, the cursor stays
    EXPECT_EQ(1, choosen[2]);
    EXPECT_EQ(2, selec);
    press(key);
    EXPECT_EQ(-1, choosen[2]);
    EXPECT_EQ(2, selec);
  }
}

// A folder is marked as a file is; the parent folder's row never is.
TEST_F(MainLoopTest, SpaceMarksAFolderButNeverTheParentRow) {
  hd_clear();
  hd_append("..", 0, 1);
  hd_append("album", 0, 1);
  hd_append("f.mp3", 10, 0);
  for (signed char key : {static_cast<signed char>(' '), INSERT}) {
    SCOPED_TRACE(int(key));
    hd_selec = 0;
    for (int i = 0; i < 3; i++) press(key);
    EXPECT_EQ((std::vector<int>{-1, 1, 1}),
              (std::vector<int>{hd_choosen[0], hd_choosen[1], hd_choosen[2]}));
    EXPECT_EQ(2, hd_selec);
    press('/');  // clears the folder's mark too
    EXPECT_EQ((std::vector<int>{-1, -1, -1}),
              (std::vector<int>{hd_choosen[0], hd_choosen[1], hd_choosen[2]}));
  }
}

TEST_F(MainLoopTest, SpaceOnAnEmptyPanelMarksNothing) {
  inuse = -1;
  press(' ');
  inuse = 1;
  press(' ');
  // The device marks are a fixed table, so slot 0 can be read even with no rows; the disk marks
  // grow with the list, so there the check is that no element was created.
  EXPECT_EQ(-1, choosen[0]);
  EXPECT_TRUE(hd_choosen.empty());
}

TEST_F(MainLoopTest, StarInvertsAndSlashClearsTheFocusedPanel) {
  device_rows(4);
  disk_rows(4, 1);
  choosen[1] = 1;
  hd_choosen[2] = 1;
  inuse = -1;
  press('*');
  EXPECT_EQ((std::vector<int>{1, -1, 1, 1}),
            (std::vector<int>{choosen[0], choosen[1], choosen[2], choosen[3]}));
  EXPECT_EQ(1, hd_choosen[2]);  // the other panel keeps its marks
  inuse = 1;
  // Row 0 is a directory and stays -1 through the inversion; the files go from (-1, 1, -1) to (1,
  // -1, 1).
  press('*');
  EXPECT_EQ((std::vector<int>{-1, 1, -1, 1}),
            (std::vector<int>{hd_choosen[0], hd_choosen[1], hd_choosen[2], hd_choosen[3]}));
  press('/');
  for (int i = 0; i < 4; i++) EXPECT_EQ(-1, hd_choosen[i]);
  EXPECT_EQ(1, choosen[0]);
}

TEST_F(MainLoopTest, LeftRightAndTabSwitchTheFocus) {
  // Left and Right both toggle: either one leaves whichever panel has the focus, regardless of the
  // side it lies on.
  for (signed char key : {LEFT, RIGHT, static_cast<signed char>(9)}) {
    inuse = -1;
    press(key);
    EXPECT_EQ(1, inuse) << int(key);
    press(key);
    EXPECT_EQ(-1, inuse) << int(key);
  }
}

TEST_F(MainLoopTest, KeysWithoutAnActionChangeNothing) {
  device_rows(3);
  disk_rows(3, 1);
  choosen[1] = 1;
  hd_choosen[2] = 1;
  struct Case {
    signed char focus, key;
    int hd_cursor;
  } cases[] = {{1, F9, 0}, {1, 13, 1}, {-1, 13, 0}, {1, F3, 0}, {-1, 'a', 0}, {1, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.key));
    inuse = c.focus;
    selec = 1;
    hd_selec = c.hd_cursor;  // Enter on the disk panel: a file row
    bios_set_display_page(1);
    std::vector<unsigned char> screen(vtxt, vtxt + 2 * TEXT_PAGE_BYTES);
    long programs = player_.programs(), erases = player_.erases();
    apply_key(c.key);
    EXPECT_EQ(c.focus, inuse);
    EXPECT_EQ(1, selec);
    EXPECT_EQ(c.hd_cursor, hd_selec);
    EXPECT_EQ(1, choosen[1]);
    EXPECT_EQ(1, hd_choosen[2]);
    EXPECT_EQ(3, hd_n_files);
    EXPECT_EQ(1, bios_display_page());
    EXPECT_TRUE(std::equal(screen.begin(), screen.end(), vtxt));
    EXPECT_EQ(programs, player_.programs());
    EXPECT_EQ(erases, player_.erases());
  }
}

TEST_F(MainLoopTest, EnterOnADirectoryRowEntersIt) {
  drive_.mkdir("music");
  drive_.put("music/song.mp3", "abcd");
  drive_.put("top.mp3", "abcd");
  get_diskfiles();
  // The root listing has no ".." row, so the directory and the file make two; inside "music" the
  // count is two again, but only because ".." is added.
  ASSERT_EQ(2, hd_n_files);
  ASSERT_STREQ("music", hd_name[0]);
  bios_set_display_page(1);
  press(13);
  EXPECT_EQ(0, bios_display_page());
  char wd[dos::MAXPATH];
  EXPECT_STREQ("c:/music", dos::getwd(wd));
  EXPECT_EQ(2, hd_n_files);  // ".." and the song
  EXPECT_STREQ("song.mp3", hd_name[1]);
}

TEST_F(MainLoopTest, NoToTheQuitQuestionKeepsEverything) {
  device_rows(3);
  disk_rows(3);
  for (signed char key : {F10, static_cast<signed char>(27)}) {
    inuse = -1;
    selec = 2;
    hd_selec = 1;
    choosen[0] = 1;
    hd_choosen[1] = 1;
    // The answer is queued beforehand because the question is asked and read inside `apply_key`.
    // `pending()` at 0 then proves the question consumed it.
    headless::key('n');
    bios_set_display_page(1);
    press(key);
    EXPECT_EQ(0, headless::pending());
    EXPECT_EQ(0, bios_display_page());
    EXPECT_EQ("Do you really want to quit ZUNA ?", box_line());
    EXPECT_EQ(-1, inuse);
    EXPECT_EQ(2, selec);
    EXPECT_EQ(1, hd_selec);
    EXPECT_EQ(1, choosen[0]);
    EXPECT_EQ(1, hd_choosen[1]);
  }
}

TEST_F(MainLoopTest, PainterColoursFollowCursorFocusDirectoryAndMarks) {
  device_rows(4);
  disk_rows(4, 2);
  inuse = -1;
  selec = 1;
  choosen[2] = 1;
  choosen[1] = 1;
  choosen[1] = -1;
  hd_selec = 0;       // not focused: looks like any other row
  hd_choosen[1] = 1;  // a marked directory (marks come from elsewhere) shows yellow
  hd_choosen[3] = 1;
  reset_headless();
  aff_rio_files();
  aff_hd_files();
  auto colour = [](int col, int row) { return headless::attr(col, row); };
  EXPECT_EQ(BLUE * 16 + LIGHTCYAN, colour(2, 8));
  EXPECT_EQ(GREEN * 16 + WHITE, colour(2, 9));
  EXPECT_EQ(BLUE * 16 + YELLOW, colour(2, 10));
  EXPECT_EQ(BLUE * 16 + LIGHTCYAN, colour(2, 11));
  EXPECT_EQ(LIGHTGRAY, colour(2, 12));  // no row 4: not painted
  EXPECT_EQ(BLUE * 16 + LIGHTGREEN, colour(41, 8));
  EXPECT_EQ(BLUE * 16 + YELLOW, colour(41, 9));
  EXPECT_EQ(BLUE * 16 + LIGHTCYAN, colour(41, 10));
  EXPECT_EQ(BLUE * 16 + YELLOW, colour(41, 11));
  EXPECT_EQ(LIGHTGRAY, colour(41, 12));

  choosen[1] = 1;  // the focused cursor row, marked: yellow on green
  inuse = 1;
  reset_headless();
  aff_rio_files();
  aff_hd_files();
  EXPECT_EQ(BLUE * 16 + YELLOW, colour(2, 9));
  // A directory under the cursor bar in the files' colour: light green on
  // green cannot be read.
  EXPECT_EQ(GREEN * 16 + WHITE, colour(41, 8));
}

// 100,000 rows: every one reachable, marked and counted.
TEST_F(MainLoopTest, AHundredThousandRowsAreAllReachable) {
  disk_rows(100000, 2);
  press(END);
  EXPECT_EQ(99999, hd_selec);
  EXPECT_EQ(99985, hd_start);
  press(' ');
  EXPECT_EQ(1, hd_choosen[99999]);
  press(PGUP);
  EXPECT_EQ(99984, hd_selec);
  EXPECT_EQ(99984, hd_start);
  press('*');  // invert: every file row but the last
  // 100,000 rows less 2 directories less the last file, whose mark the inversion removed. The
  // footer's four-digit count field simply widens to hold the five digits.
  EXPECT_EQ(99997, hd_selection_n());
  draw_background();
  EXPECT_NE(std::string::npos, headless::row(24).find("976 KB on 99997 file(s)"))
      << headless::row(24);
  press('/');
  draw_background();
  EXPECT_NE(std::string::npos, headless::row(24).find("100000 File(s) found")) << headless::row(24);
  press(HOME);
  EXPECT_EQ(0, hd_start);
}

// Keys typed ahead, as (character, scan code) pairs.
struct Typed {
  int ch, scan;
};
void type_ahead(const std::vector<Typed> &keys) {
  for (const Typed &k : keys) headless::type_ahead(k.ch, k.scan);
}
// Passes until no key waits (a bounded number).
void passes_until_taken() {
  for (int i = 0; i < 32 && bios_keys_waiting() > 0; i++) zuna_loop_pass();
}

TEST_F(MainLoopTest, KeysThatMoveOrMarkTypedAheadAllCountInOrder) {
  const Typed down = {0, 0x50}, up = {0, 0x48}, ins = {0, 0x52}, space = {' ', 0x39},
              tab = {9, 0x0F}, f9 = {0, 0x43}, end = {0, 0x4F};
  struct Case {
    const char *what;
    std::vector<Typed> keys;
    int cursor;               // of the disk panel
    std::vector<int> marked;  // its marked rows
    signed char focus;
    int device_cursor;
  } cases[] = {
      {"moves and marks", {down, down, space, down, ins, up}, 4, {2, 4}, 1, 0},
      {"a full buffer of Downs", std::vector<Typed>(BIOS_KEY_BUFFER, down), 9, {}, 1, 0},
      {"to the device panel and back", {tab, tab, down}, 1, {}, 1, 0},
      {"Tab, then the device panel's keys", {down, tab, down}, 1, {}, -1, 1},
      // Any other key drops what was typed after it.
      {"F9 on the disk panel", {down, f9, down, down}, 1, {}, 1, 0},
      {"a CP437 character that reads as Insert's code", {{0xAE, 0}, space, end}, 0, {}, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    device_rows(3);
    disk_rows(10);
    inuse = 1;
    selec = hd_selec = 0;
    type_ahead(c.keys);
    passes_until_taken();
    EXPECT_EQ(0, bios_keys_waiting());
    EXPECT_EQ(c.focus, inuse);
    EXPECT_EQ(c.cursor, hd_selec);
    std::vector<int> marked;
    for (int i = 0; i < 10; i++)
      if (hd_choosen[i] == 1) marked.push_back(i);
    EXPECT_EQ(c.marked, marked);
    EXPECT_EQ(c.device_cursor, selec);
  }
}

TEST_F(MainLoopTest, AKeyTypedBeforeAQuestionNeverAnswersIt) {
  const Typed down = {0, 0x50}, f10 = {0, 0x44}, yes = {'y', 0x15}, enter = {13, 0x1C};
  struct Case {
    std::vector<Typed> keys;
    int cursor;
  } cases[] = {{{f10, yes}, 0}, {{down, down, f10, enter, yes}, 2}};
  for (const Case &c : cases) {
    disk_rows(10);
    hd_selec = 0;
    type_ahead(c.keys);
    // The question waits for a key once; the one typed after it is drawn
    // (Esc) says No.
    int asked = 0;
    static int *asked_at = nullptr;
    asked_at = &asked;
    headless::set_starve_hook([] { ++*asked_at; });
    ExitCatcher no_exit;
    EXPECT_NO_THROW(passes_until_taken());
    EXPECT_EQ(1, asked);
    EXPECT_EQ(c.cursor, hd_selec);
  }
}

// The loop as start-up sets it: pictures shown at once, sleeps until input
// or the next moment the picture changes by itself. Each pass is run until
// `span` of fake time has passed; returns when each one ended (from the
// start) and the picture it left on the terminal.
struct Passes {
  std::vector<uint64_t> ends;
  std::vector<std::string> shown;  // rows 2 and 9, as shown
};
Passes passes_at_rest(FakeClock &clock, uint64_t span) {
  // With no automatic step the clock advances only when the loop waits, so the end times can be
  // compared exactly. The `while` below depends on this too: it finishes only if passes really
  // sleep.
  clock.set_auto_step(0);
  vga_retrace_sleeps(false);
  uint64_t t0 = clock.now_ns();
  screen_start(t0);
  Passes p;
  while (clock.now_ns() - t0 < span) {
    zuna_loop_pass();
    p.ends.push_back(clock.now_ns() - t0);
    p.shown.push_back(headless::shown_row(2) + "|" + headless::shown_row(9));
  }
  return p;
}

TEST_F(MainLoopTest, AtRestTheLoopWakesOnlyForTheTitle) {
  device_rows(3);
  disk_rows(10);
  Passes p = passes_at_rest(clock_, 30 * 1000000000ull);
  // About 1.37 s a pass: 22 wakeups in 30 s.
  ASSERT_EQ(22u, p.ends.size());
  // Pass i paints at i * TITLE_NS and then sleeps to the next swap, so its picture belongs to
  // period i: even periods show `title`, odd ones `title2`.
  for (size_t i = 0; i < p.ends.size(); i++) {
    EXPECT_EQ((i + 1) * TITLE_NS, p.ends[i]) << i;
    EXPECT_NE(std::string::npos, p.shown[i].find(i % 2 ? title2 : title)) << i;
  }
}

TEST_F(MainLoopTest, ALongNameStepsAtItsPaceAndTheLoopWakesForEachStep) {
  const std::string long_name = "A name far too long for its panel, so that it scrolls.mp3";
  hd_clear();
  hd_append("short.mp3", 1, 0);
  hd_append(long_name.c_str(), 1, 0);
  const std::string full = long_name + " -- 1 B";
  Passes p = passes_at_rest(clock_, 3 * TITLE_NS);
  // A title period is 32 loop periods and a scroll step is 4, so three titles hold 3 * 8 = 24
  // steps. The row text is 64 characters in 39 cells, so it can move 25 before turning back; the
  // last offset checked is 22, still on the way out.
  ASSERT_EQ(24u, p.ends.size());  // one per step, the title's swaps among them
  for (size_t i = 0; i < p.ends.size(); i++) {
    EXPECT_EQ((i + 1) * SCROLL_STEP_NS, p.ends[i]) << i;
    // The first step is taken as the second picture is painted.
    size_t off = i < 2 ? 0 : i - 1;
    EXPECT_NE(std::string::npos, p.shown[i].find(full.substr(off, 39))) << i << ": " << p.shown[i];
  }
}

TEST_F(MainLoopTest, AKeyIsAnsweredAtOnceAndThenTheLoopSleepsAgain) {
  disk_rows(10);
  clock_.set_auto_step(0);
  vga_retrace_sleeps(false);
  uint64_t t0 = clock_.now_ns();
  screen_start(t0);
  zuna_loop_pass();
  ASSERT_EQ(t0 + TITLE_NS, clock_.now_ns());
  headless::type_ahead(0, 0x50);
  // A pass that takes a key must return without sleeping, since the new cursor is not painted
  // until the next pass.
  zuna_loop_pass();  // takes the key
  EXPECT_EQ(t0 + TITLE_NS, clock_.now_ns());
  zuna_loop_pass();                                            // draws it, shows it, then sleeps
  EXPECT_EQ(GREEN * 16 + WHITE, headless::shown_attr(41, 9));  // the cursor on the second row
  EXPECT_EQ(BLUE * 16 + LIGHTCYAN, headless::shown_attr(41, 8));
  EXPECT_EQ(t0 + 2 * TITLE_NS, clock_.now_ns());
}

TEST_F(MainLoopTest, ADialogAfterAKeyIsShownWithoutASleep) {
  struct Case {
    int scan;          // the key that opens the dialog
    const char *text;  // a line of its first picture
  } cases[] = {
      {0x3B, "Space / Ins: mark files, folders."},
      {0x44, "Do you really want to quit ZUNA ?"},
      {0x3C, "Drives: C:"},
  };
  disk_rows(3);
  clock_.set_auto_step(0);
  // Each dialog waits for its key once and gets Esc, which closes it.
  headless::set_starve_hook([] {});
  for (const Case &c : cases) {
    zuna_loop_pass();
    zuna_loop_pass();
    headless::type_ahead(0, c.scan);
    uint64_t t = clock_.now_ns();
    zuna_loop_pass();
    EXPECT_EQ(t, clock_.now_ns()) << c.text;
    std::string shown;
    for (int r = 1; r <= TEXT_ROWS; r++) shown += headless::shown_row(r) + "\n";
    EXPECT_NE(std::string::npos, shown.find(c.text)) << shown;
  }
}

// Start-up and shutdown. The exit handler stays registered for the rest of
// this test program once start-up has run.
class SpineTest : public AppTest {
 protected:
  // Starts in a subdirectory so that a restored directory can be told from the root, and in link
  // mode 1 so that start-up's return to -1 is visible.
  void SetUp() override {
    AppTest::SetUp();
    drive_.mkdir("work");
    drive_.put("work/a.mp3", "abcd");
    ASSERT_EQ(0, dos::chdir("c:/work"));
    change_link_mode(1);
  }
};

TEST_F(SpineTest, StartUpFindsThePlayerAndListsTheDisk) {
  zuna_startup();
  EXPECT_STREQ("c:/work", sv_dir);
  // Drives count from A = 0, so C is 2.
  EXPECT_EQ(2, sv_drive);
  EXPECT_EQ(-1, link_mode);
  EXPECT_EQ(20000, IODELAY_1);
  EXPECT_EQ(0x378, cRio->m_iPortBase);
  EXPECT_EQ(32768, total);
  EXPECT_EQ(1, inuse);
  EXPECT_EQ(2, hd_n_files);  // ".." and a.mp3
  EXPECT_STREQ("a.mp3", hd_name[1]);
}

// The text of each box start-up waits on, answered with Enter.
std::vector<std::string> g_start_boxes;
void answer_start_box() {
  g_start_boxes.push_back(screen_text());
  headless::type_ahead(13);
}

TEST_F(SpineTest, StartUpSaysTheSettingsLinesItCannotUseAndTakesItsLink) {
  settings_read_text("zuna.conf", "link = uhs\nlevel = loud\n");
  g_start_boxes.clear();
  headless::set_starve_hook(answer_start_box);
  zuna_startup();
  headless::set_starve_hook(nullptr);
  ASSERT_EQ(1u, g_start_boxes.size());
  EXPECT_NE(std::string::npos, g_start_boxes[0].find("zuna.conf:2: level takes off, track or"))
      << g_start_boxes[0];
  EXPECT_EQ(1, link_mode);  // and the player found on it
  EXPECT_EQ(32768, total);
}

TEST_F(SpineTest, StartUpMakesTheProgressWindowTheLinksProgressHook) {
  // Clears a hook that an earlier start-up may have left, so the window can appear only if this
  // start-up installs its own.
  set_progress_hook(nullptr);
  zuna_startup();
  snprintf(current_copy_file, sizeof current_copy_file, "a.mp3");
  total_fait = 0;
  total_afaire = 4;
  call_progress_hook(0, 4);
  EXPECT_EQ(1, total_fait);
  EXPECT_NE(std::string::npos, screen_text().find("Copying \"a.mp3\"...")) << screen_text();
}

TEST_F(SpineTest, YesToQuitEndsWithStatus0AfterRestoring) {
  zuna_startup();
  // Moves away from the saved directory; otherwise the check for "c:/work" would pass without
  // anything being restored.
  ASSERT_EQ(0, dos::chdir("c:/"));
  headless::key('y');
  testing::internal::CaptureStdout();
  int code = exit_code([] { apply_key(F10); });
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(0, code);
  char wd[dos::MAXPATH];
  EXPECT_STREQ("c:/work", dos::getwd(wd));
  EXPECT_EQ(std::string(80, ' '), headless::row(12));  // mode 3 cleared the screen
  EXPECT_EQ(std::string(title) + "\nThanks for using Zuna. Bye !\n", out);
}

TEST_F(SpineTest, NoPlayerAndNoToRetryEndsWithStatus1AfterRestoring) {
  // Empties the bus so detection fails, and the queued 'n' declines the retry. The farewell and
  // restored directory show that `end` was already registered when detection gave up.
  iobus_detach_all();
  headless::key('n');
  testing::internal::CaptureStdout();
  int code = exit_code([] { zuna_startup(); });
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(1, code);
  EXPECT_EQ(0x278, cRio->m_iPortBase);
  char wd[dos::MAXPATH];
  EXPECT_STREQ("c:/work", dos::getwd(wd));
  EXPECT_NE(std::string::npos, out.find("Thanks for using Zuna. Bye !"));
}

}  // namespace

namespace {

class MouseTest : public MainLoopTest {
 protected:
  static void mouse(int kind, int x, int y) {
    mouse_put(kind, x, y);
    MouseEvent e;
    // A failed ASSERT returns from this helper only; the calling test continues with the event not
    // applied.
    ASSERT_EQ(1, mouse_get(&e));
    apply_mouse(e);
  }
};

TEST_F(MouseTest, AClickFocusesThePanelAndPutsItsCursorOnTheRow) {
  device_rows(20);
  disk_rows(30);
  inuse = 1;
  // Holds because `mouse` paints nothing; a paint would pull the window back to the cursor. Screen
  // row 10 is then list row 3 + (10 - 8) = 5.
  start = 3;  // the device window shows rows 3..17
  mouse(MOUSE_CLICK, 2, 10);
  EXPECT_EQ(-1, inuse);
  EXPECT_EQ(5, selec);
  mouse(MOUSE_CLICK, 79, 22);
  EXPECT_EQ(1, inuse);
  EXPECT_EQ(14, hd_selec);
  // The frame, the figures and a cell below the last row move no cursor;
  // below the last row the click still focuses.
  device_rows(2);
  selec = 1;
  start = 0;
  // In order: the divider between the panels, the left and right frame, the rules above and below
  // the rows, and a figures row.
  for (auto [x, y] : {std::pair{40, 10}, {1, 10}, {80, 10}, {10, 7}, {10, 23}, {10, 4}}) {
    mouse(MOUSE_CLICK, x, y);
    EXPECT_EQ(1, inuse) << x << "," << y;
  }
  // Row 20 is list row 12 of a two-row list, so the focus changes while the cursor stays on 1.
  mouse(MOUSE_CLICK, 10, 20);
  EXPECT_EQ(-1, inuse);
  EXPECT_EQ(1, selec);
}

TEST_F(MouseTest, ADoubleClickOnADirectoryRowEntersIt) {
  drive_.mkdir("alpha/inner");
  drive_.put("song.mp3", "x");
  get_diskfiles();
  ASSERT_STREQ("alpha", hd_name[0]);
  mouse(MOUSE_DOUBLE, 50, 9);  // song.mp3: a file, nothing opens
  EXPECT_EQ(1, hd_selec);
  EXPECT_STREQ("alpha", hd_name[0]);
  mouse(MOUSE_DOUBLE, 50, 8);
  EXPECT_STREQ("..", hd_name[0]);
  EXPECT_STREQ("inner", hd_name[1]);
  inuse = -1;
  device_rows(3);
  mouse(MOUSE_DOUBLE, 10, 9);  // a device row: the cursor moves, nothing else
  EXPECT_EQ(1, selec);
}

TEST_F(MouseTest, TheWheelMovesTheFocusedCursorThreeRows) {
  disk_rows(10);
  inuse = 1;
  // The pointer is over the device panel, yet the disk cursor moves: the wheel follows the focus,
  // not the position. Three more notches go 6, 9 and then stop at 9, the last of ten rows.
  mouse(MOUSE_WHEEL_DOWN, 10, 10);
  EXPECT_EQ(3, hd_selec);
  EXPECT_EQ(1, inuse);
  for (int i = 0; i < 3; i++) mouse(MOUSE_WHEEL_DOWN, 50, 10);
  EXPECT_EQ(9, hd_selec);
  mouse(MOUSE_WHEEL_UP, 50, 10);
  EXPECT_EQ(6, hd_selec);
}

TEST_F(MouseTest, APassTakesEveryWaitingEventAndACarriedFileIgnoresThem) {
  device_rows(5);
  disk_rows(10);
  mouse_put(MOUSE_CLICK, 50, 12);
  mouse_put(MOUSE_WHEEL_DOWN, 50, 12);
  zuna_loop_pass();
  // The events apply in arrival order within one pass: the click puts the cursor on 12 - 8 = 4 and
  // the wheel adds 3. The reverse order would end on 4.
  EXPECT_EQ(7, hd_selec);
  MouseEvent e;
  EXPECT_EQ(0, mouse_get(&e));

  inuse = -1;
  selec = 0;
  apply_key(F3);
  mouse(MOUSE_CLICK, 50, 12);
  mouse(MOUSE_WHEEL_DOWN, 10, 8);
  EXPECT_EQ(-1, inuse);
  EXPECT_EQ(0, selec);
  apply_key(27);
}

}  // namespace
