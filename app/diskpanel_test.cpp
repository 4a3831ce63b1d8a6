#include "app/diskpanel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/state.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "platform/process.h"
#include "platform/test_support.h"

namespace fs = std::filesystem;

namespace {

std::string numbered(const char *prefix, int i) {
  char n[32];
  snprintf(n, sizeof n, "%s%d", prefix, i);
  return n;
}

class DiskPanelTest : public ::testing::Test {
 protected:
  void file(const std::string &rel, size_t bytes = 0) { drive_.put(rel, std::string(bytes, 'x')); }
  void mkdir(const std::string &rel) { drive_.mkdir(rel); }

  /// The listed rows as names, each directory with a leading "/".
  static std::vector<std::string> rows() {
    std::vector<std::string> v;
    for (int i = 0; i < hd_n_files; i++) v.push_back(std::string(dir[i] ? "/" : "") + hd_name[i]);
    return v;
  }

  static bool screen_has(const std::string &s) {
    return screen_text().find(s) != std::string::npos;
  }

  /// Names the file search returns, in its order.
  static std::vector<std::string> search_order(int mask) {
    std::vector<std::string> v;
    dos::ffblk f;
    for (int done = dos::findfirst("*.*", &f, mask); !done; done = dos::findnext(&f))
      v.push_back(f.ff_name);
    return v;
  }

  ScopedHeadless screen_;
  ScopedFakeClock fake_{0};
  ExitCatcher exits_;
  TempDrive drive_;
  const std::string root_ = drive_.root();
};

TEST_F(DiskPanelTest, DirectoriesFirstEachGroupSortedFoldingAToZOnly) {
  for (const char *d : {"music", "Beta", "alpha", "-OLD", "!TMP", ".hid"}) mkdir(d);
  // "_u" sorts before "A" only when letters fold to lower case; "\xC3\x89x"
  // (CP437 0x90) sorts after every ASCII name.
  for (const char *f : {"b", "z", "A", "_u", ".hidden", "\xC3\x89x"}) file(f, 3);
  file("ro", 1);
  chmod((root_ + "/ro").c_str(), 0444);
  ASSERT_EQ(0, mkfifo((root_ + "/pipe").c_str(), 0644));
  hd_selec = 7;
  hd_start = 3;
  memset(hd_choosen, 1, sizeof hd_choosen);
  memset(hd_scroll, 5, sizeof hd_scroll);

  get_diskfiles();

  // A drive root: no "..", no ".", no FIFO.
  std::vector<std::string> want = {"/!TMP",  "/-OLD",   "/.hid", "/alpha", "/Beta",
                                   "/music", ".hidden", "_u",    "A",      "b",
                                   "ro",     "z",       "\x90x"};
  EXPECT_EQ(want, rows());
  EXPECT_EQ(6, hd_n_dir);
  EXPECT_EQ(3u, hd_size[7]);
  EXPECT_EQ(0, hd_selec);
  EXPECT_EQ(0, hd_start);
  for (int i = 0; i < HD_ROWS; i++) {
    ASSERT_EQ(-1, hd_choosen[i]) << i;
    ASSERT_EQ(0, hd_scroll[i]) << i;
    if (i >= hd_n_files) {
      ASSERT_EQ(0, hd_name[i][0]) << i;
    }
  }
}

TEST_F(DiskPanelTest, DotDotSortsAmongDirectoriesAndNamesTooLongAreSkipped) {
  for (const char *d : {"sub/abc", "sub/-OLD", "sub/!TMP"}) mkdir(d);
  file("sub/" + std::string(127, 'k'));
  file("sub/" + std::string(128, 'l'));
  file("sub/" + std::string(200, 'm'));
  changedir("sub");
  std::vector<std::string> want = {"/!TMP", "/-OLD", "/..", "/abc", std::string(127, 'k')};
  EXPECT_EQ(want, rows());
  EXPECT_EQ(4, hd_n_dir);
}

TEST_F(DiskPanelTest, EqualNamesUnderFoldingGoInFrontAndDirectoriesStayFirst) {
  memset(hd_name, 0, sizeof hd_name);
  hd_n_files = hd_n_dir = 0;
  struct {
    const char *name;
    char is_dir;
  } adds[] = {{"d", 1}, {"C", 1}, {"c", 1}, {"a", 0}, {"A", 0}, {"0", 0}};
  for (auto &a : adds) {
    add_to_hd_list(a.name, 1, a.is_dir);
    hd_n_files++;
    if (a.is_dir) hd_n_dir++;
  }
  std::vector<std::string> want = {"/c", "/C", "/d", "0", "A", "a"};
  EXPECT_EQ(want, rows());
}

TEST_F(DiskPanelTest, TableLimit) {
  struct Case {
    int dirs, files;
    int boxes;  // limit messages expected
    int listed_dirs, listed;
  } cases[] = {
      {3, 1020, 0, 3, 1023},
      {0, 1024, 1, 0, 1024},
      {3, 1030, 1, 3, 1024},
      {1024, 0, 1, 1024, 1024},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.dirs << " dirs, " << c.files << " files");
    drive_.reset();
    reset_headless();
    for (int i = 0; i < c.dirs; i++) mkdir(numbered("d", i));
    for (int i = 0; i < c.files; i++) file(numbered("f", i));
    headless::keys("xx");

    get_diskfiles();

    EXPECT_EQ(2 - c.boxes, headless::pending());
    EXPECT_EQ(c.boxes > 0, screen_has("This directory contains too much files !"));
    EXPECT_EQ(c.boxes > 0, screen_has("1024 files)"));
    EXPECT_EQ(c.listed, hd_n_files);
    EXPECT_EQ(c.listed_dirs, hd_n_dir);
    // The files kept are the first the search returned, in sorted order.
    std::vector<std::string> first = search_order(FILE_SEARCH);
    if ((int)first.size() > c.listed - c.listed_dirs) first.resize(c.listed - c.listed_dirs);
    std::set<std::string> want(first.begin(), first.end()), got;
    for (int i = hd_n_dir; i < hd_n_files; i++) {
      got.insert(hd_name[i]);
      if (i > hd_n_dir) {
        ASSERT_LT(dos::stricmp(hd_name[i - 1], hd_name[i]), 0) << i;
      }
    }
    EXPECT_EQ(want, got);
  }
}

TEST_F(DiskPanelTest, FullTableOfDirectoriesAndAFileEndsTheProgram) {
  for (int i = 0; i < 1024; i++) mkdir(numbered("d", i));
  file("song.mp3");
  headless::keys("xxx");
  EXPECT_EQ(29, exit_code(get_diskfiles));
  EXPECT_EQ(1, headless::pending());  // the limit box, then the exit box
  EXPECT_TRUE(screen_has("This directory cannot be sorted correctly"));
}

TEST_F(DiskPanelTest, LeavingADirectoryPutsTheCursorOnIt) {
  for (const char *d : {"aaa", "music/alpha", "music/jazz", "music/rock/x", "music/zed"}) mkdir(d);
  file("music/a.mp3");
  ASSERT_EQ(0, dos::chdir("c:/music/rock"));
  get_diskfiles();
  // The row itself is passed, as the key loop does, though the rebuild clears it.
  ASSERT_STREQ("..", hd_name[0]);
  changedir(hd_name[0]);
  char wd[512];
  EXPECT_STREQ("c:/music", dos::getwd(wd, sizeof wd));
  ASSERT_GT(hd_n_dir, 3);
  EXPECT_STREQ("rock", hd_name[hd_selec]);
  EXPECT_EQ(0, hd_start);

  // Up to the root: the row left is "music".
  changedir("..");
  EXPECT_STREQ("music", hd_name[hd_selec]);
  // ".." at the root stays there; no row matches, the cursor stays on row 0.
  changedir("..");
  EXPECT_EQ(0, hd_selec);
  EXPECT_STREQ("c:/", dos::getwd(wd, sizeof wd));
}

TEST_F(DiskPanelTest, ADirectoryThatCannotBeEnteredListsTheSameOneAgain) {
  for (const char *d : {"a", "b", "c"}) mkdir(d);
  get_diskfiles();
  std::vector<std::string> before = rows();
  hd_selec = 2;
  changedir("gone");
  EXPECT_EQ(before, rows());
  EXPECT_EQ(0, hd_selec);
  char wd[512];
  EXPECT_STREQ("c:/", dos::getwd(wd, sizeof wd));
}

TEST_F(DiskPanelTest, DriveSpaceInKb) {
  struct Case {
    uint64_t total, avail;
    int kb_total, kb_used, kb_free;
    uint64_t full_total;
  } cases[] = {
      {65535ull * 64 * 512, 1000ull * 64 * 512, 2097120, 2065120, 32000, 2097120},
      {252ull << 30, 100ull << 30, 264241152, 159383552, 104857600, 264241152},
      // Beyond int: the ints hold at INT_MAX, the full figures stay exact.
      {3ull << 40, 1ull << 40, INT_MAX, INT_MAX, 1073741824, 3221225472ull},
      {1023, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    set_hd_space(c.total, c.avail);
    EXPECT_EQ(c.kb_total, hd_total);
    EXPECT_EQ(c.kb_used, hd_used);
    EXPECT_EQ(c.kb_free, hd_remaining);
    EXPECT_EQ(c.full_total, hd_total_kb);
    EXPECT_EQ(hd_total_kb, hd_used_kb + hd_remaining_kb);
  }
  get_diskfree();
  EXPECT_GT(hd_total_kb, 0u);
  EXPECT_EQ(hd_total_kb, hd_used_kb + hd_remaining_kb);
}

TEST_F(DiskPanelTest, SelectionSummary) {
  memset(hd_choosen, -1, sizeof hd_choosen);
  hd_n_files = 3;
  hd_size[0] = 1536;
  hd_size[1] = 2048;
  hd_size[2] = 7;
  hd_choosen[5] = 1;  // beyond the used rows: never counted
  EXPECT_EQ(-1, hd_selection_size());
  EXPECT_EQ(0, hd_selection_n());
  hd_choosen[0] = hd_choosen[1] = 1;
  EXPECT_EQ(3584, hd_selection_size());
  EXPECT_EQ(2, hd_selection_n());
  hd_size[0] = hd_size[1] = 3000000000ul;  // more than an int can sum
  EXPECT_EQ(INT_MAX, hd_selection_size());
  hd_n_files = 0;
}

}  // namespace
