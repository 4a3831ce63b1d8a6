#include "app/devpanel.h"

#include <string>
#include <vector>

#include "app/app_testutil.h"

namespace {

class DevPanelTest : public AppTest {
 protected:
  /// Two files on the player and one more on the disk, everything marked and
  /// both cursors away from row 0.
  void fill_and_mark() {
    ASSERT_TRUE(cRio->RxDirectory());
    drive_.put("one.mp3", std::string(40000, '1'));
    drive_.put("two.mp3", std::string(5000, '2'));
    char one[] = "one.mp3", two[] = "two.mp3";
    ASSERT_EQ(1, WUBO_put_file(one)) << last_error;
    ASSERT_EQ(1, WUBO_put_file(two)) << last_error;
    drive_.put("three.mp3", "3333");
    get_diskfiles();
    ASSERT_EQ(1, WUBO_list_rio());
    ASSERT_EQ(2, n_files);
    ASSERT_EQ(3, hd_n_files);
    for (int i = 0; i < DEV_ROWS; i++) choosen[i] = 1;
    for (int i = 0; i < hd_rows(); i++) hd_choosen[i] = 1;
    scroll[1] = 4;
    selec = start = 1;
    hd_selec = hd_start = 2;
  }
};

TEST_F(DevPanelTest, RefreshModesReReadTheirListsOnly) {
  struct Case {
    int mode;
    bool disk, device;
  } cases[] = {{0, true, true}, {1, true, false}, {-1, false, true}, {2, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    player_.format();
    drive_.reset();
    fill_and_mark();
    // A change on each side that only a re-read sees.
    drive_.put("four.mp3", "4444");
    cRio->Initialize();
    ASSERT_TRUE(cRio->TxDirectory());
    bios_set_display_page(1);
    headless::type_ahead('x');

    refresh_all(c.mode);

    EXPECT_EQ(0, bios_display_page());
    EXPECT_EQ(0, bios_keys_waiting());
    EXPECT_EQ(c.disk ? 4 : 3, hd_n_files);
    EXPECT_EQ(c.disk ? -1 : 1, hd_choosen[0]);
    // The disk cursor stays on its file (two.mp3, now below four.mp3).
    EXPECT_EQ(c.disk ? 3 : 2, hd_selec);
    EXPECT_EQ(2, hd_start);
    EXPECT_EQ(c.device ? 0 : 2, n_files);
    EXPECT_EQ(c.device ? -1 : 1, choosen[0]);
    EXPECT_EQ(c.device ? -1 : 1, choosen[59]);
    EXPECT_EQ(c.device ? 0 : 4, scroll[1]);
    EXPECT_EQ(c.device ? 0 : 1, selec);
    EXPECT_EQ(c.device ? 0 : 1, start);
    if (c.device) {
      EXPECT_EQ("Reading on Rio...", box_line());
    }
  }
}

// After a command or F7 the disk cursor is on the row it was on: the same
// name where the file is still there, else the row at its place or the last
// one; in another directory (a drive change) on the first row.
TEST_F(DevPanelTest, ARefreshKeepsTheDiskCursorOnItsRow) {
  ASSERT_TRUE(cRio->RxDirectory());
  for (const char *n : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) drive_.put(n, "x");
  drive_.mkdir("sub");
  get_diskfiles();
  ASSERT_EQ(5, hd_n_files);  // sub, a, b, c, d
  struct Case {
    const char *cursor;
    const char *add, *remove;
    const char *want;
  } cases[] = {
      {"c.mp3", nullptr, nullptr, "c.mp3"},   // F7: nothing changed
      {"c.mp3", "aa.mp3", nullptr, "c.mp3"},  // a row above it came
      {"c.mp3", nullptr, "c.mp3", "d.mp3"},   // it went: the row at its place
      {"d.mp3", nullptr, "d.mp3", "c.mp3"},   // the last went: the new last
      {"sub", nullptr, nullptr, "sub"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cursor);
    if (c.add) drive_.put(c.add, "y");
    get_diskfiles();
    for (int i = 0; i < hd_rows(); i++)
      if (strcmp(hd_name[i], c.cursor) == 0) hd_selec = i;
    if (c.remove) {
      ASSERT_EQ(0, ::remove((root_ + "/" + c.remove).c_str()));
    }
    refresh_all(1);
    EXPECT_STREQ(c.want, hd_name[hd_selec]);
    if (c.add) {
      ASSERT_EQ(0, ::remove((root_ + "/" + c.add).c_str()));
    }
    if (c.remove) drive_.put(c.remove, "x");
  }
  // Another directory (as after a drive change): its first row.
  drive_.put("sub/one.mp3", "1");
  drive_.put("sub/two.mp3", "2");
  hd_selec = 2;
  ASSERT_EQ(0, dos::chdir("sub"));
  refresh_all(1);
  EXPECT_EQ(0, hd_selec);
}

TEST_F(DevPanelTest, UnreadablePlayerAsksUntilNoThenEndsWithStatus0) {
  iobus_detach_all();
  std::vector<std::string> seen;
  BoxWatch watch(&seen, &player_);
  iobus_attach(0x378, 3, &watch);
  player_.faults.unplugged = true;
  headless::keys("yn");

  EXPECT_EQ(0, exit_code([] { refresh_all(-1); }));
  EXPECT_EQ(0, headless::pending());
  EXPECT_EQ((std::vector<std::string>{"Reading on Rio...", "Reading on Rio..."}), seen);
  EXPECT_EQ("Cannot access on Rio ! Do you want to retry ?", box_line());
}

EmulatedPlayer *g_player;

TEST_F(DevPanelTest, YesRetriesUntilThePlayerAnswers) {
  player_.faults.unplugged = true;
  g_player = &player_;
  // The question's key wait plugs the player back in and answers Yes.
  headless::set_starve_hook([] {
    if (!g_player->faults.unplugged) throw std::runtime_error("asked twice");
    g_player->faults.unplugged = false;
    bios_put_key(0x15, 'y');
  });
  n_files = 9;
  refresh_all(-1);
  EXPECT_FALSE(player_.faults.unplugged);
  EXPECT_EQ(0, n_files);
  EXPECT_EQ(32768, total);
}

TEST_F(DevPanelTest, SelectionQueriesCountOnlyListedMarkedRows) {
  device_rows(4);
  size_align[0] = 3;
  size_align[2] = 5;
  EXPECT_EQ(-1, rio_selection_size());
  EXPECT_EQ(0, rio_selection_n());
  choosen[0] = 1;
  EXPECT_EQ(3, rio_selection_size());
  EXPECT_EQ(1, rio_selection_n());
  choosen[2] = 1;
  choosen[4] = 1;  // beyond the list
  choosen[59] = 1;
  EXPECT_EQ(8, rio_selection_size());
  EXPECT_EQ(2, rio_selection_n());
  size_align[1] = 0;
  choosen[0] = choosen[2] = -1;
  choosen[1] = 1;
  EXPECT_EQ(0, rio_selection_size());  // a marked empty file: 0, not -1
  n_files = 75;                        // a header claiming more than the table holds
  for (int i = 0; i < DEV_ROWS; i++) choosen[i] = 1;
  EXPECT_EQ(DEV_ROWS, rio_selection_n());
}

TEST_F(DevPanelTest, ExistOnRioIgnoresLetterCaseWithinTheList) {
  device_rows(3);
  strcpy(name[1], "Intro.MP3");
  strcpy(name[3], "hidden.mp3");  // beyond the list
  struct Case {
    const char *file;
    char found;
  } cases[] = {{"Intro.MP3", 1}, {"INTRO.MP3", 1},  {"intro.mp3", 1}, {"intro.mp", 0},
               {"r02.mp3", 1},   {"hidden.mp3", 0}, {"", 0}};
  for (const Case &c : cases) EXPECT_EQ(c.found, exist_on_rio(c.file)) << c.file;
  strcpy(name[2], "\x82t\x82.mp3");  // CP437 letters above Z are not folded
  EXPECT_EQ(1, exist_on_rio("\x82T\x82.MP3"));
  EXPECT_EQ(0, exist_on_rio("\x90t\x90.mp3"));
}

TEST_F(DevPanelTest, ResetSelecUnmarksEveryRowOfBothPanels) {
  memset(choosen, 1, sizeof choosen);
  disk_rows(5);
  std::fill(hd_choosen.begin(), hd_choosen.end(), 1);
  reset_selec();
  for (int i = 0; i < DEV_ROWS; i++) ASSERT_EQ(-1, choosen[i]) << i;
  for (int i = 0; i < hd_rows(); i++) ASSERT_EQ(-1, hd_choosen[i]) << i;
}

}  // namespace
