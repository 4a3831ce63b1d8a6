// F3 on the device panel: a file picked up, carried and dropped, the new
// order stored on the emulated player.
#include "app/playorder.h"

#include "app/commands_testutil.h"
#include "app/mainscreen.h"

namespace {

constexpr signed char UP = -72, DOWN = -80, PGUP = -73, PGDN = -81, HOME = -71, END = -79;
constexpr signed char F3 = -61, ENTER = 13, ESC = 27;

class PlayOrderTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    picked = -1;
  }
  void TearDown() override {
    picked = -1;
    CommandTest::TearDown();
  }
  // A player holding `count` files f00.mp3 ..., the panels read, the device panel focused.
  void player_with(int count) {
    seed_many(count);
    refresh();
    inuse = -1;
    player_.reset_counters();
  }
  static void keys(const std::vector<signed char> &ks) {
    for (signed char k : ks) apply_key(k);
  }
  static std::vector<std::string> names(const std::vector<int> &numbers) {
    std::vector<std::string> v;
    char buf[16];
    for (int n : numbers) {
      snprintf(buf, sizeof buf, "f%02d.mp3", n);
      v.push_back(buf);
    }
    return v;
  }
  long stores() const { return (player_.erases() + player_.programs()) / 68; }
};

TEST_F(PlayOrderTest, CarriedFileIsStoredWhereItIsDroppedAndMarksTravel) {
  player_with(5);
  selec = 1;
  keys({F3, DOWN, DOWN});
  EXPECT_EQ(3, picked);
  EXPECT_EQ(3, selec);
  // The list shows the new order while the file is carried; nothing is stored yet.
  EXPECT_EQ(names({0, 2, 3, 1, 4}), device_names());
  EXPECT_EQ(0, stores());
  keys({ENTER});
  EXPECT_EQ(-1, picked);
  EXPECT_TRUE(boxes.empty()) << boxes[0];
  EXPECT_EQ(1, stores());
  EXPECT_EQ(names({0, 2, 3, 1, 4}), stored_names());
  EXPECT_EQ(names({0, 2, 3, 1, 4}), device_names());
  EXPECT_EQ(3, selec);
  // Every file still downloads whole after the move.
  for (int i = 0; i < 5; i++) {
    std::string path = "c:/" + device_names()[i];
    ASSERT_EQ(1, cRio->RxFile(path.data(), nullptr)) << last_error;
    EXPECT_EQ(4u, read_file(root_ + "/" + device_names()[i]).size());
  }
}

// Marked files are picked up together: gathered in their order where the
// first of them stands, carried as one, stored with one store and still
// marked; Esc puts every row back.
TEST_F(PlayOrderTest, MarkedFilesAreCarriedTogetherInTheirOrder) {
  struct Case {
    const char *what;
    std::vector<int> marked;
    std::vector<signed char> keys;
    std::vector<int> order;  // the player's order after the keys
    int cursor;
  } cases[] = {
      {"gathered, then down one", {1, 3, 4}, {F3, DOWN, ENTER}, {0, 2, 1, 3, 4, 5}, 2},
      {"gathered and dropped at once", {1, 4}, {F3, ENTER}, {0, 1, 4, 2, 3, 5}, 1},
      {"to the top", {2, 5}, {F3, HOME, F3}, {2, 5, 0, 1, 3, 4}, 0},
      {"to the end, never past it", {0, 2}, {F3, END, DOWN, PGDN, ENTER}, {1, 3, 4, 5, 0, 2}, 4},
      {"up past the top", {3, 4}, {F3, UP, UP, UP, UP, ENTER}, {3, 4, 0, 1, 2, 5}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WUBO_reset_rio()) << last_error;
    player_with(6);
    for (int m : c.marked) choosen[m] = 1;
    selec = 5;
    keys(c.keys);
    EXPECT_EQ(-1, picked);
    EXPECT_EQ(names(c.order), stored_names());
    EXPECT_EQ(c.cursor, selec);
    std::vector<int> marks;
    for (int i = 0; i < 6; i++)
      if (choosen[i] == 1) marks.push_back(i);
    std::vector<int> want;
    for (size_t j = 0; j < c.marked.size(); j++) want.push_back(c.cursor + static_cast<int>(j));
    EXPECT_EQ(want, marks);
  }

  ASSERT_TRUE(WUBO_reset_rio()) << last_error;
  player_with(5);
  mark_dev({"f00.mp3", "f03.mp3"});
  keys({F3});
  EXPECT_EQ(names({0, 3, 1, 2, 4}), device_names());
  EXPECT_TRUE(is_picked(0) && is_picked(1) && !is_picked(2));
  keys({DOWN, DOWN, ESC});
  EXPECT_EQ(names({0, 1, 2, 3, 4}), device_names());
  EXPECT_EQ(0, stores());
  EXPECT_EQ(1, choosen[0]);
  EXPECT_EQ(1, choosen[3]);
}

// Home, End, PgUp and PgDn carry the file to the list's ends or by a page,
// never past the ends; F3 drops it as Enter does.
TEST_F(PlayOrderTest, TheCursorKeysCarryTheFileWithinTheList) {
  player_with(20);
  selec = 5;
  keys({F3, HOME});
  EXPECT_EQ(0, picked);
  keys({UP, PGDN});
  EXPECT_EQ(15, picked);
  keys({PGDN, END, DOWN});
  EXPECT_EQ(19, picked);
  keys({PGUP});
  EXPECT_EQ(4, picked);
  keys({PGUP, PGUP});
  EXPECT_EQ(0, picked);
  keys({DOWN, F3});
  EXPECT_EQ(-1, picked);
  EXPECT_EQ(1, stores());
  EXPECT_EQ(names({0, 5, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}),
            stored_names());
}

TEST_F(PlayOrderTest, EscPutsTheFileBackWithoutAStoreAndOtherKeysDoNothing) {
  player_with(4);
  make_file("disk.mp3", 10);
  refresh_all(1);
  selec = 0;
  keys({F3, DOWN, DOWN, DOWN});
  // Tab, Left, F5, F8, F9, F10, space, '*' and a letter are not for a carried file.
  keys({9, -75, -63, -66, -67, -68, 32, 42, 'q', -59, -60, -64, -65});
  EXPECT_TRUE(boxes.empty()) << boxes[0];
  EXPECT_EQ(-1, inuse);
  EXPECT_EQ(3, picked);
  EXPECT_EQ(names({1, 2, 3, 0}), device_names());
  keys({ESC});
  EXPECT_EQ(-1, picked);
  EXPECT_EQ(0, selec);
  EXPECT_EQ(names({0, 1, 2, 3}), device_names());
  EXPECT_EQ(0, stores());
  // Dropped where it was picked up: no store either.
  keys({F3, DOWN, UP, ENTER});
  EXPECT_EQ(0, stores());
  EXPECT_TRUE(boxes.empty()) << boxes[0];
}

TEST_F(PlayOrderTest, F3OnAnEmptyPanelOrTheDiskPanelDoesNothing) {
  refresh();
  inuse = -1;
  keys({F3});
  EXPECT_EQ(-1, picked);
  player_with(3);
  inuse = 1;
  keys({F3});
  EXPECT_EQ(-1, picked);
  EXPECT_EQ(0, stores());
}

// A store that fails is reported and the player's directory read again: the
// panel shows the order the player still holds.
TEST_F(PlayOrderTest, AFailedStoreIsReportedAndThePlayersOrderShown) {
  player_with(3);
  keys({F3, END});
  port_.dead = true;
  on_box = [&](const std::string &) { port_.dead = false; };
  answers = {'x'};
  keys({ENTER});
  ASSERT_EQ(1u, boxes.size());
  EXPECT_TRUE(has(boxes[0], "Error: ")) << boxes[0];
  EXPECT_EQ(names({0, 1, 2}), device_names());
  EXPECT_EQ(names({0, 1, 2}), stored_names());
  EXPECT_EQ(-1, picked);
}

// The picked row: black on cyan and a '>' after its number, so that it reads
// apart from the cursor and the marks in 8 colours and without colour.
TEST_F(PlayOrderTest, ThePickedRowHasItsOwnColoursAndAMarker) {
  player_with(3);
  choosen[1] = 1;
  selec = 1;
  keys({F3});
  reset_headless();
  aff_rio_files();
  EXPECT_EQ(CYAN * 16 + BLACK, headless::attr(2, 9));
  EXPECT_EQ("02:>f01.mp3 -- 0 KB", headless::text(2, 9, 19));
  EXPECT_EQ("01: f00.mp3 -- 0 KB", headless::text(2, 8, 19));
  EXPECT_EQ(BLUE * 16 + LIGHTCYAN, headless::attr(2, 8));
}

}  // namespace
