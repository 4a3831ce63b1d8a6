// Delete, initialise, drive and marking commands against the emulated player
// and temporary drives.
#include "app/commands.h"

#include "app/commands_testutil.h"

namespace {

using DeleteTest = CommandTest;

// With no row marked, marked_or_cursor marks the cursor row, here b.mp3 at row 1, and returns 1,
// which selects the single-file wording. The re-read afterwards puts the cursor back on row 0.
TEST_F(DeleteTest, CursorFileOnThePlayerAfterTheSingleFileQuestion) {
  seed_player({{"a.mp3", 10}, {"b.mp3", 10}, {"c.mp3", 10}});
  refresh();
  selec = 1;
  answers = {'y'};
  F_delete_on_rio();
  EXPECT_EQ(boxes, std::vector<std::string>{"Do you really want to delete this file ?"});
  EXPECT_EQ(device_names(), (std::vector<std::string>{"a.mp3", "c.mp3"}));
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"a.mp3", "c.mp3"}));
  EXPECT_EQ(selec, 0);
}

TEST_F(DeleteTest, MarkedPlayerFilesAreCountedAndDeletedWithOneStore) {
  seed_player({{"a.mp3", 40000}, {"b.mp3", 10}, {"c.mp3", 40000}});
  refresh();
  mark_dev({"a.mp3", "c.mp3"});
  int before = remaining;
  // Zeroed after seeding, so the erase count below covers the deletion alone.
  player_.reset_counters();
  answers = {13};
  F_delete_on_rio();
  EXPECT_EQ(boxes, std::vector<std::string>{"Do you really want to delete those 2 files ?"});
  EXPECT_EQ(stored_names(), std::vector<std::string>{"b.mp3"});
  // Space is counted in KB and given out in 32K blocks: 40000 bytes need two, so two such files
  // free 4 * 32 = 128.
  EXPECT_EQ(remaining, before + 4 * 32);
  // One 32K block of erases: the directory, written once.
  EXPECT_EQ(player_.erases(), 4);
}

// The panel's copy of a name must add the terminator that the directory field lacks here, or the
// comparison, the download and the lookup by name would run past the field.
TEST_F(DeleteTest, ANameFillingItsFieldIsCopiedAndDeletedLikeAnyOther) {
  seed_player({{"a.mp3", 40000}, {"b.mp3", 10}});
  const std::string full(CRIO_SIZE_NAME, 'n');  // no terminator in the field
  memset(cRio->m_cDirBlock.m_acDirEntry[0].m_szName, 'n', CRIO_SIZE_NAME);
  // Writes the altered entry to the player, so that the refresh lists the unterminated name.
  ASSERT_TRUE(cRio->TxDirectory());
  refresh();
  ASSERT_EQ(name[0], full);
  selec = 0;
  F_copy_to_disk();
  EXPECT_TRUE(boxes.empty()) << boxes[0];
  EXPECT_TRUE(file_bytes(root_ + "/" + full) == content(40000, 3));
  refresh();
  selec = 0;
  answers = {13};
  F_delete_on_rio();
  EXPECT_EQ(boxes, std::vector<std::string>{"Do you really want to delete this file ?"});
  EXPECT_EQ(stored_names(), std::vector<std::string>{"b.mp3"});
}

TEST_F(DeleteTest, ADeleteThatFindsNothingSaysSo) {
  seed_player({{"a.mp3", 10}, {"b.mp3", 10}});
  refresh();
  mark_dev({"a.mp3", "b.mp3"});
  // The player's directory has lost b.mp3 since the panel was listed.
  ASSERT_TRUE(WUBO_delete_file(name[1], 1));
  // The second answer closes the error box. a.mp3 is already gone from the directory by then, and
  // F_delete_on_rio still stores it after the failure, which leaves the player empty.
  answers = {13, 'x'};
  F_delete_on_rio();
  EXPECT_EQ(boxes, (std::vector<std::string>{"Do you really want to delete those 2 files ?",
                                             "Error: file 'b.mp3' not present on device"}));
  EXPECT_TRUE(stored_names().empty());
}

// A refusal goes through reset_selec, which unmarks both panels whichever one asked, and leaves
// both cursors where they were.
TEST_F(DeleteTest, NoClearsEveryMarkOfBothPanelsWithoutAReRead) {
  seed_player({{"a.mp3", 10}, {"b.mp3", 10}, {"c.mp3", 10}});
  make_file("x.mp3", 10);
  make_file("y.mp3", 10);
  refresh();
  mark_dev({"a.mp3", "b.mp3", "c.mp3"});
  mark_hd({"x.mp3", "y.mp3"});
  selec = 2;
  hd_selec = 1;
  answers = {'n'};
  F_delete_on_rio();
  EXPECT_EQ(boxes, std::vector<std::string>{"Do you really want to delete those 3 files ?"});
  for (int i = 0; i < DEV_ROWS; i++) EXPECT_EQ(choosen[i], -1) << i;
  for (int i = 0; i < hd_rows(); i++) ASSERT_EQ(hd_choosen[i], -1) << i;
  EXPECT_EQ(selec, 2);
  EXPECT_EQ(hd_selec, 1);
  EXPECT_EQ(stored_names().size(), 3u);

  mark_hd({"x.mp3"});
  choosen[0] = 1;
  // Esc counts as a refusal, just like 'n' above.
  answers = {27};
  F_delete_on_hd();
  EXPECT_EQ(hd_choosen[hd_row("x.mp3")], -1);
  EXPECT_EQ(choosen[0], -1);
  EXPECT_EQ(disk_tree(), (std::set<std::string>{"x.mp3", "y.mp3"}));
}

// marked_or_cursor checks the cursor against DEV_ROWS, not the number of files, so it marks row 0
// of the empty panel and the question still appears. The delete loop then runs over no rows, but
// the directory is stored all the same. The re-read clears the stray mark.
TEST_F(DeleteTest, AnEmptyPlayerGetsItsUnchangedDirectoryBack) {
  refresh();
  player_.reset_counters();
  answers = {'y'};
  F_delete_on_rio();
  EXPECT_EQ(boxes, std::vector<std::string>{"Do you really want to delete this file ?"});
  EXPECT_GT(player_.programs(), 0);
  EXPECT_EQ(n_files, 0);
  EXPECT_EQ(remaining, 32768);
  EXPECT_EQ(choosen[0], -1);
}

TEST_F(DeleteTest, AFailedDirectoryStoreIsReportedAndBothPanelsReRead) {
  seed_player({{"a.mp3", 10}});
  make_file("x.mp3", 10);
  refresh();
  hd_choosen[0] = 1;
  port_.dead = true;
  // The port comes back to life while the store's error box is up, so the store fails but the
  // re-read that follows succeeds.
  on_box = [this](const std::string &text) {
    if (has(text, "FAT")) port_.dead = false;
  };
  answers = {'y', 'x'};
  F_delete_on_rio();
  // Two boxes, the question and the store error: deleting the entry raised none on a dead port,
  // since it leaves the writing to WUBO_store_dir. The file therefore reappears when the directory
  // is read again.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1],
            "Error while writing FAT on Rio ! (driver says: too many retries for tx block)");
  EXPECT_EQ(hd_choosen[0], -1);
  EXPECT_EQ(device_names(), std::vector<std::string>{"a.mp3"});
}

// Marks set by hand can include folders, which F_select_all would skip. Removing "full" fails
// because it has contents, and the loop carries on with the remaining rows.
TEST_F(DeleteTest, DiskEntriesThatCannotGoAreReportedOneByOne) {
  std::filesystem::create_directory(root_ + "/full");
  make_file("full/inside.mp3", 10);
  std::filesystem::create_directory(root_ + "/empty");
  make_file("x.mp3", 10);
  make_file("y.mp3", 10);
  refresh();
  choosen[0] = 1;
  for (const char *n : {"full", "empty", "x.mp3"}) hd_choosen[hd_row(n)] = 1;
  answers = {'y', 'x'};
  F_delete_on_hd();
  EXPECT_EQ(boxes, (std::vector<std::string>{"Do you really want to delete those 3 files ?",
                                             "ERROR: Cannot remove \"full\" !!!"}));
  EXPECT_EQ(disk_tree(), (std::set<std::string>{"full", "full/inside.mp3", "y.mp3"}));
  EXPECT_EQ(hd_n_files, 2);  // re-read
  EXPECT_EQ(choosen[0], 1);  // device marks stay
}

// Inside a subfolder the parent entry takes row 0. It can be marked through the cursor like
// another row, so the refusal has to come from dos::remove.
TEST_F(DeleteTest, CursorOnTheParentEntryCannotBeRemoved) {
  std::filesystem::create_directory(root_ + "/sub");
  make_file("sub/a.mp3", 10);
  ASSERT_EQ(dos::chdir("c:/sub"), 0);
  refresh();
  hd_selec = hd_row("..");
  ASSERT_EQ(hd_selec, 0);
  answers = {'y', 'x'};
  F_delete_on_hd();
  EXPECT_EQ(boxes, (std::vector<std::string>{"Do you really want to delete this file ?",
                                             "ERROR: Cannot remove \"..\" !!!"}));
  EXPECT_EQ(disk_tree(), (std::set<std::string>{"sub", "sub/a.mp3"}));
}

TEST_F(DeleteTest, CursorOnAnEmptyDirectoryRemovesIt) {
  std::filesystem::create_directory(root_ + "/empty");
  make_file("a.mp3", 10);
  refresh();
  hd_selec = hd_row("empty");
  answers = {'y'};
  F_delete_on_hd();
  // The question is the sole box: dos::remove takes an empty folder as it does a file.
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(disk_tree(), std::set<std::string>{"a.mp3"});
  EXPECT_EQ(hd_row("empty"), -1);
}

using ResetTest = CommandTest;

TEST_F(ResetTest, YesErasesThePlayer) {
  seed_player({{"a.mp3", 100000}, {"b.mp3", 10}});
  refresh();
  answers = {'y'};
  F_rio_reset();
  EXPECT_EQ(boxes,
            std::vector<std::string>{"Initializing Rio will erase ALL data ! Are you sure ?"});
  EXPECT_EQ(n_files, 0);
  EXPECT_EQ(total, 32768);
  EXPECT_EQ(remaining, 32768);
  EXPECT_TRUE(stored_names().empty());
}

// Unlike a refused delete, a refused initialisation returns at once, keeping the marks and not
// touching the player.
TEST_F(ResetTest, NoChangesNothing) {
  seed_player({{"a.mp3", 10}});
  refresh();
  selec = 0;
  choosen[0] = 1;
  player_.reset_counters();
  answers = {'n'};
  F_rio_reset();
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(player_.accesses(), 0);
  EXPECT_EQ(choosen[0], 1);
  EXPECT_EQ(stored_names(), std::vector<std::string>{"a.mp3"});
}

// Two drives, C and D, with one file each. The mark on row 0 acts as a tracer: a re-read of the
// disk panel clears it, so a surviving mark proves that none took place.
class DriveTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    other_ = extra_dir();
    std::ofstream(other_ + "/ondrive.mp3") << "d";
    make_file("onc.mp3", 10);
    dos::set_drives({{'C', root_}, {'D', other_}});
    refresh();
    hd_selec = 0;
    hd_choosen[0] = 1;
  }
  void expect_unchanged() {
    // Drives count from A = 0, so C is 2 and D is 3.
    EXPECT_EQ(dos::getdisk(), 2);
    EXPECT_EQ(hd_row("onc.mp3"), 0);
    EXPECT_EQ(hd_choosen[0], 1);
  }
  std::string other_;
};

TEST_F(DriveTest, ListsTheDrivesAndSwitchesToTheOnePicked) {
  answers = {'d'};
  F_change_disk();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Drives: C: D:");
  EXPECT_EQ(dos::getdisk(), 3);
  EXPECT_EQ(hd_row("ondrive.mp3"), 0);
  EXPECT_EQ(hd_choosen[0], -1);
}

// Lower-case letters are folded to upper case before the lookup, yet E and A are not in the list.
// The loop keeps asking until 'D' matches, and the harness records a box for each of the five
// keys.
TEST_F(DriveTest, KeysThatNameNoListedDriveAreIgnored) {
  answers = {'e', 'a', EXT | 0x3B, '1', 'D'};
  F_change_disk();
  EXPECT_EQ(boxes.size(), 5u);
  EXPECT_EQ(dos::getdisk(), 3);
}

// The drive probe moves through all 26 letters, so the saved drive must be restored before the
// keys are read, or Esc would not leave C current.
TEST_F(DriveTest, EscLeavesDriveAndPanelAsTheyWere) {
  answers = {27};
  F_change_disk();
  EXPECT_EQ(boxes.size(), 1u);
  expect_unchanged();
}

// If the early 'd' were taken as the answer, the drive would become D before Esc was read.
TEST_F(DriveTest, AKeyTypedBeforeTheBoxIsDiscarded) {
  headless::type_ahead('d');
  answers = {27};
  F_change_disk();
  EXPECT_EQ(boxes.size(), 1u);
  expect_unchanged();
}

// Selecting D during the probe and again on the key must not reset its directory, so the panel
// lists "deep" and not the root.
TEST_F(DriveTest, ProbingLeavesTheCurrentDirectoryOfEachDrive) {
  std::filesystem::create_directory(other_ + "/deep");
  std::ofstream(other_ + "/deep/in.mp3") << "d";
  ASSERT_EQ(dos::chdir("d:/deep"), 0);
  answers = {'d'};
  F_change_disk();
  char cwd[dos::MAXPATH];
  EXPECT_STREQ(dos::getwd(cwd, sizeof cwd), "d:/deep");
  EXPECT_GE(hd_row("in.mp3"), 0);
}

using MarkTest = CommandTest;

// Marks are 1 or -1 and inverting negates them, so a second pass undoes the first. A 0 would stay
// 0 and never become marked.
TEST_F(MarkTest, InvertingTwiceRestoresTheDiskMarksAndSkipsDirectories) {
  std::filesystem::create_directory(root_ + "/dir1");
  for (const char *n : {"a.mp3", "b.mp3", "c.mp3"}) make_file(n, 10);
  refresh();
  inuse = 1;
  ASSERT_EQ(dir[0], 1);
  hd_choosen[hd_row("b.mp3")] = 1;
  F_select_all();
  EXPECT_EQ(hd_choosen[0], -1);
  EXPECT_EQ(hd_choosen[hd_row("a.mp3")], 1);
  EXPECT_EQ(hd_choosen[hd_row("b.mp3")], -1);
  EXPECT_EQ(hd_choosen[hd_row("c.mp3")], 1);
  F_select_all();
  EXPECT_EQ(hd_selection_n(), 1);
  EXPECT_EQ(hd_choosen[hd_row("b.mp3")], 1);
  hd_choosen[0] = 1;  // a marked folder: clearing clears it too
  F_unselect_all();
  EXPECT_EQ(hd_selection_n(), 0);
  EXPECT_EQ(hd_choosen[0], -1);
}

TEST_F(MarkTest, DevicePanelMarksOnlyItsRows) {
  seed_player({{"a.mp3", 10}, {"b.mp3", 10}});
  refresh();
  inuse = -1;
  choosen[0] = 1;
  F_select_all();
  EXPECT_EQ(choosen[0], -1);
  EXPECT_EQ(choosen[1], 1);
  // Inverting stops at dev_rows(), here 2; going on through the table would turn this -1 into a
  // mark on a row with no file.
  EXPECT_EQ(choosen[2], -1);  // beyond n_files
  EXPECT_EQ(hd_selection_n(), 0);
  F_unselect_all();
  EXPECT_EQ(rio_selection_n(), 0);
}

}  // namespace
