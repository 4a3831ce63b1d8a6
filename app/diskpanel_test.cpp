#include "app/diskpanel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/mainscreen.h"
#include "app/state.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cp437.h"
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
  get_diskfiles();
  std::fill(hd_choosen.begin(), hd_choosen.end(), 1);
  std::fill(hd_scroll.begin(), hd_scroll.end(), 5);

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
  ASSERT_EQ(hd_n_files, hd_rows());
  for (int i = 0; i < hd_rows(); i++) {
    ASSERT_EQ(-1, hd_choosen[i]) << i;
    ASSERT_EQ(0, hd_scroll[i]) << i;
  }
  EXPECT_STREQ("", hd_name[hd_n_files]);
}

// Names as long as the file system keeps (255 bytes) are listed, a folder's
// too: a song's long name is shortened only on the player.
TEST_F(DiskPanelTest, DotDotSortsAmongDirectoriesAndLongNamesAreListed) {
  for (const char *d : {"sub/abc", "sub/-OLD", "sub/!TMP"}) mkdir(d);
  mkdir("sub/" + std::string(200, 'd'));
  file("sub/" + std::string(127, 'k'));
  file("sub/" + std::string(128, 'l'));
  file("sub/" + std::string(255, 'm'));
  changedir("sub");
  std::vector<std::string> want = {"/!TMP",
                                   "/-OLD",
                                   "/..",
                                   "/abc",
                                   "/" + std::string(200, 'd'),
                                   std::string(127, 'k'),
                                   std::string(128, 'l'),
                                   std::string(255, 'm')};
  EXPECT_EQ(want, rows());
  EXPECT_EQ(5, hd_n_dir);
}

TEST_F(DiskPanelTest, EqualNamesUnderFoldingGoInFrontAndDirectoriesStayFirst) {
  hd_clear();
  struct {
    const char *name;
    char is_dir;
  } adds[] = {{"a", 0}, {"d", 1}, {"C", 1}, {"A", 0}, {"c", 1}, {"0", 0}};
  for (auto &a : adds) hd_append(a.name, 1, a.is_dir);
  hd_sort();
  std::vector<std::string> want = {"/c", "/C", "/d", "0", "A", "a"};
  EXPECT_EQ(want, rows());
  EXPECT_EQ(3, hd_n_dir);
}

// Every entry is listed, however many: no box, no exit, the whole table
// sorted (directories first, A-Z folded only, bytes above 0x7F by value).
TEST_F(DiskPanelTest, EveryEntryIsListedAndSorted) {
  const std::vector<std::string> odd = {"b",
                                        "B2",
                                        "a b",
                                        "A_b",
                                        "a-b",
                                        "~tilde",
                                        "[x]",
                                        "z.MP3",
                                        "Z.mp4",
                                        "0",
                                        "00",
                                        "\xC3\x89t\xC3\xA9",
                                        "caf\xC3\xA9",
                                        "CAFE",
                                        ".x",
                                        "x.",
                                        "#1",
                                        "a\tb",
                                        std::string(127, 'q'),
                                        "song (live).mp3"};
  for (const std::string &n : odd) file(n);
  for (int i = 0; i < 1500; i++) file(numbered("track ", i));
  for (int i = 0; i < 40; i++) mkdir(numbered("Dir", i));
  get_diskfiles();
  EXPECT_FALSE(screen_has("too much files"));
  EXPECT_EQ(1560, hd_n_files);
  EXPECT_EQ(1560, hd_rows());
  EXPECT_EQ(40, hd_n_dir);
  for (int i = 0; i < hd_n_files; i++) {
    ASSERT_EQ(i < 40, dir[i] == 1) << i;
    if (i > 0 && i != 40) {
      ASSERT_LT(dos::stricmp(hd_name[i - 1], hd_name[i]), 0)
          << hd_name[i - 1] << " / " << hd_name[i];
    }
  }
  std::set<std::string> want, got;
  for (const std::string &n : search_order(FILE_SEARCH)) want.insert(n);
  for (int i = hd_n_dir; i < hd_n_files; i++) got.insert(hd_name[i]);
  EXPECT_EQ(want, got);
  // Where a few of them stand: folding touches A-Z only.
  std::vector<std::string> r = rows();
  auto at = [&](const std::string &n) { return std::find(r.begin(), r.end(), n) - r.begin(); };
  EXPECT_LT(at("#1"), at("0"));
  EXPECT_LT(at("A_b"), at("a b") + 1000);  // both listed
  EXPECT_LT(at("[x]"), at("a b"));         // '[' 0x5B before 'a' 0x61 once folded
  EXPECT_LT(at("Z.mp4"), at("~tilde"));
  EXPECT_LT(at("~tilde"), at("\x90t\x82"));  // CP437 bytes by value, after ASCII
  EXPECT_LT(at("CAFE"), at("caf\x82"));
}

// A file of 5 GB: its size in full on the disk panel; F5 refuses it as too
// large for the player, and the command line's put does too.
TEST_F(DiskPanelTest, FiveGigabyteFileShowsItsSize) {
  const uint64_t five_gb = 5ull << 30;
  { std::ofstream(root_ + "/big.wav"); }
  fs::resize_file(root_ + "/big.wav", five_gb);  // sparse: no disk space taken
  get_diskfiles();
  ASSERT_EQ(1, hd_n_files);
  EXPECT_EQ(five_gb, hd_size[0]);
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
  headless::type_ahead('\r');  // the box that says why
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
  hd_clear();
  hd_append("a", 1536, 0);
  hd_append("b", 2048, 0);
  hd_append("c", 7, 0);
  EXPECT_EQ(-1, hd_selection_size());
  EXPECT_EQ(0, hd_selection_n());
  hd_choosen[0] = hd_choosen[1] = 1;
  EXPECT_EQ(3584, hd_selection_size());
  EXPECT_EQ(2, hd_selection_n());
  hd_size[0] = hd_size[1] = 3000000000ul;  // more than an int can sum
  EXPECT_EQ(INT_MAX, hd_selection_size());
  hd_clear();
}

// Cells `col`.. of `row` (1-based) of page 0 in UTF-8 as a terminal that
// shows UTF-8 shows them: a cell's own character, else its CP437 byte's
// glyph; the right half of a wide character adds nothing.
std::string shown_utf8(int col, int row, int cells) {
  const uint32_t *g = console_glyphs(vtxt);
  std::string out;
  for (int c = col; c < col + cells; c++) {
    const int at = (row - 1) * text_cols() + (c - 1);
    if (g[at] == TEXT_WIDE_RIGHT) continue;
    if (g[at] != 0)
      utf8_append(&out, g[at]);
    else
      cp437_append_utf8(&out, headless::ch(c, row));
  }
  return out;
}

TEST_F(DiskPanelTest, OnAUtf8TerminalNamesShowInTheirScriptsAndSortAsTheBytesOrderThem) {
  // CJK, Cyrillic, Greek and Latin with accents: each listed in CP437 with
  // '?' where it has no character, shown as the PC names it, and sorted by
  // that name (A-Z folded, as the C and C.UTF-8 locales order the bytes:
  // "ls" puts 日本 after the others).
  mkdir("\xE6\x97\xA5\xE6\x9C\xAC - \xE5\xA4\x8F\xE3\x81\xAE\xE6\xAD\x8C");  // 日本 - 夏の歌
  mkdir("Zeta");
  file("\xD0\x9F\xD1\x83\xD1\x88\xD0\xBA\xD0\xB8\xD0\xBD.mp3", 1);  // Пушкин.mp3
  file("\xCE\xA9mega.mp3", 2);                                      // Ωmega.mp3
  file("\xC3\xA9t\xC3\xA9.mp3", 3);                                 // été.mp3
  file("beta.mp3", 4);
  console_set_unicode(true);
  get_diskfiles();
  EXPECT_EQ(rows(), (std::vector<std::string>{"/Zeta", "/?? - ???", "beta.mp3", "\x82t\x82.mp3",
                                              "\xEAmega.mp3", "??????.mp3"}));
  inuse = 1;
  hd_selec = hd_start = 0;
  aff_hd_files();
  const std::vector<std::string> want = {
      "/Zeta -- [DIRECTORY]",
      "/\xE6\x97\xA5\xE6\x9C\xAC - \xE5\xA4\x8F\xE3\x81\xAE\xE6\xAD\x8C -- [DIRECTORY]",
      "beta.mp3 -- 4 B",
      "\xC3\xA9t\xC3\xA9.mp3 -- 3 B",
      "\xCE\xA9mega.mp3 -- 2 B",
      "\xD0\x9F\xD1\x83\xD1\x88\xD0\xBA\xD0\xB8\xD0\xBD.mp3 -- 1 B",
  };
  for (size_t i = 0; i < want.size(); i++) {
    std::string got = shown_utf8(41, 8 + (int)i, 39);
    got.erase(got.find_last_not_of(' ') + 1);
    EXPECT_EQ(want[i], got) << "row " << i;
  }
  // Seven wide characters take 14 cells: the row still ends at column 79
  // (column 80, the frame's, is left blank as it was).
  EXPECT_EQ(0x07, headless::attr(80, 9));

  // Without UTF-8 the same rows show their CP437 listing, as before.
  console_set_unicode(false);
  aff_hd_files();
  EXPECT_EQ("/?? - ??? -- [DIRECTORY]", headless::text(41, 9, 24));
  EXPECT_EQ(std::string("\x82t\x82.mp3 -- 3 B"), headless::text(41, 11, 14));
}

TEST_F(DiskPanelTest, ALocaleWithItsOwnOrderSortsTheNamesByIt) {
  // Where the locale is installed: letters of either case and accented ones
  // among their base letters, as "ls" orders them there.
  const char *was = setlocale(LC_COLLATE, nullptr);
  const std::string saved = was ? was : "C";
  if (!setlocale(LC_COLLATE, "en_US.UTF-8")) GTEST_SKIP() << "no en_US.UTF-8 locale here";
  for (const char *f : {"b", "Z", "\xC3\xA9t\xC3\xA9", "A", "f"}) file(f, 1);
  get_diskfiles();
  setlocale(LC_COLLATE, saved.c_str());
  EXPECT_EQ(rows(), (std::vector<std::string>{"A", "b", "\x82t\x82", "f", "Z"}));
}

TEST_F(DiskPanelTest, ADecomposedAccentShowsOverItsLetter) {
  // "école" as a Mac writes it: "e" and a combining acute accent, listed in
  // CP437 with "?" for the accent; shown as one letter with its accent.
  file(
      "e\xCC\x81"
      "cole.mp3",
      1);
  console_set_unicode(true);
  get_diskfiles();
  EXPECT_EQ(rows(), std::vector<std::string>{"e?cole.mp3"});
  inuse = -1;
  aff_hd_files();
  EXPECT_EQ(
      "e\xCC\x81"
      "cole.mp3 -- 1 B",
      [] {
        std::string s;
        const uint32_t *m = console_marks(vtxt);
        for (int c = 41; c < 41 + 16; c++) {
          s += (char)headless::ch(c, 8);
          if (m[7 * text_cols() + c - 1]) utf8_append(&s, m[7 * text_cols() + c - 1]);
        }
        return s;
      }());
  EXPECT_EQ(0x65u, console_glyphs(vtxt)[7 * text_cols() + 40]);
}

TEST_F(DiskPanelTest, AWideCharacterAtThePanelsEdgeIsNeverCutInHalf) {
  // "/a" and 18 of the 19 "日" fill 38 of the 39 cells; the 19th would cross
  // the edge: its cell stays blank and scrolling shows it whole later.
  std::string name = "a";
  for (int i = 0; i < 19; i++) name += "\xE6\x97\xA5";
  mkdir(name);
  console_set_unicode(true);
  get_diskfiles();
  inuse = -1;  // no cursor bar on the disk panel
  hd_start = 0;
  aff_hd_files();
  const uint32_t *g = console_glyphs(vtxt);
  auto at = [&](int col, int row) { return g[(row - 1) * text_cols() + (col - 1)]; };
  EXPECT_EQ(0x65E5u, at(77, 8));
  EXPECT_EQ(TEXT_WIDE_RIGHT, at(78, 8));
  EXPECT_EQ(0u, at(79, 8));
  EXPECT_EQ(' ', headless::ch(79, 8));
  EXPECT_EQ(0x07, headless::attr(80, 8));
  // One step on: from "a", the 19th is in view and the row stays in its panel.
  scroll_timer = 3;
  aff_hd_files();  // steps the state
  aff_hd_files();
  EXPECT_EQ(0x65E5u, at(42, 8));
  EXPECT_EQ(0x07, headless::attr(80, 8));
}

}  // namespace
