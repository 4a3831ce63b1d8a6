// DOS drives, paths, directory search and files on real temporary directories.
#include "platform/dos.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "platform/test_support.h"

namespace {

namespace fs = std::filesystem;

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lets every user search the top directory, so that an access check made for another real user
    // is not refused there.
    chmod(top_.root().c_str(), 0755);
    top_.mkdir("c/home/ann");
    top_.mkdir("d/sub");
  }

  // Goes straight to the host, so the dos functions, and with them the search cache, are not told
  // of the new file. A failed ASSERT leaves only this helper, not the test that called it.
  void write(const std::string &host, const std::string &text) {
    FILE *f = ::fopen(host.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fputs(text.c_str(), f);
    ::fclose(f);
  }
  std::string read(const char *dos_path) {
    FILE *f = dos::fopen(dos_path, "rb");
    if (f == nullptr) return "<none>";
    char buf[256];
    size_t n = dos::fread(buf, 1, sizeof buf, f);
    dos::fclose(f);
    return std::string(buf, n);
  }
  std::string wd() {
    char buf[dos::MAXPATH];
    return dos::getwd(buf);
  }
  // Every entry of the current directory the mask lets through: name -> attributes.
  std::map<std::string, int> list(int mask, const char *pattern = "*.*") {
    // Reading a name that was not listed with [] gives 0, which differs from every attribute value
    // the tests expect, so a missing entry fails there too.
    std::map<std::string, int> out;
    dos::ffblk f;
    for (int r = dos::findfirst(pattern, &f, mask); r == 0; r = dos::findnext(&f))
      out[f.ff_name] = f.ff_attrib;
    return out;
  }

  // Must stay ahead of c_ and d_: members are initialised in the order of declaration, and both
  // take their paths from it.
  TempDrives top_;
  const std::string c_ = top_.host("c"), d_ = top_.host("d");
};

// The bits are 0x01 read-only, 0x02 hidden, 0x04 system, 0x10 directory and 0x20 archive, so 0x23
// is archive, hidden and read-only. Only hidden, system and directory bits missing from a mask
// keep an entry out.
constexpr int FILE_MASK = 0x23;
// Plain files pass this mask as well, because a missing archive bit excludes nothing.
constexpr int DIR_MASK = 0x13;
constexpr int ALL_MASK = 0x37;

TEST_F(DosTest, WorkingDirectoryFollowsChdir) {
  // Drives count from 0 for A:, so 2 is C: and 3 is D:.
  EXPECT_EQ(2, dos::getdisk());
  EXPECT_EQ("c:/", wd());
  // The rows depend on their order: each path is resolved from the directory the row before it
  // left, and a failing row must leave that directory as it was.
  struct Step {
    const char *path;
    int result;
    const char *after;
  } steps[] = {
      {"home", 0, "c:/home"},
      {"ann", 0, "c:/home/ann"},
      {"..", 0, "c:/home"},
      {"\\home\\ann", 0, "c:/home/ann"},
      {"/", 0, "c:/"},
      {"..", 0, "c:/"},  // a root stays a root
      {"../../home/./ann/", 0, "c:/home/ann"},
      {"nosuch", -1, "c:/home/ann"},
      {"C:/home", 0, "c:/home"},
      {"c:", 0, "c:/home"},
      {"q:/", -1, "c:/home"},
      {"d:sub", 0, "c:/home"},  // another drive's own directory
  };
  for (const Step &s : steps) {
    EXPECT_EQ(s.result, dos::chdir(s.path)) << s.path;
    EXPECT_EQ(s.after, wd()) << s.path;
  }
  // D: is in /sub because the last row, "d:sub", moved that drive's own directory while C: stayed
  // current.
  dos::setdisk(3);
  EXPECT_EQ("d:/sub", wd());
  dos::setdisk(0);   // A: does not exist
  dos::setdisk(25);  // nor Z:
  EXPECT_EQ(3, dos::getdisk());
  dos::setdisk(2);
  EXPECT_EQ("c:/home", wd());
  write(c_ + "/home/file", "x");
  EXPECT_EQ(-1, dos::chdir("file"));
  std::string host;
  // The file itself need not exist: the path is worked out from C:'s current directory /home, and
  // "ann/.." cancels out. "d:x" below starts from D:'s /sub in the same way.
  EXPECT_EQ(0, dos::host_path("ann/../ann/x.mp3", &host));
  EXPECT_EQ(c_ + "/home/ann/x.mp3", host);
  EXPECT_EQ(0, dos::host_path("d:x", &host));
  EXPECT_EQ(d_ + "/sub/x", host);
  EXPECT_EQ(-1, dos::host_path("b:x", &host));
}

TEST_F(DosTest, EnterHostDirPicksTheDriveHoldingIt) {
  EXPECT_EQ(0, dos::enter_host_dir((d_ + "/sub").c_str()));
  EXPECT_EQ(3, dos::getdisk());
  EXPECT_EQ("d:/sub", wd());
  EXPECT_EQ(0, dos::enter_host_dir((c_ + "/home/ann").c_str()));
  EXPECT_EQ("c:/home/ann", wd());
  // A directory below none of the drives is refused, and both the current drive and its directory
  // stay put.
  EXPECT_EQ(-1, dos::enter_host_dir("/nowhere/else"));
  EXPECT_EQ("c:/home/ann", wd());
}

// The DOS path of a host file opens that file, also one whose name has no
// CP437 form; a host name sharing its look with one already known has none.
TEST_F(DosTest, DosPathOfAHostFileOpensIt) {
  write(d_ + "/sub/\xE2\x98\x83.mp3", "snow");
  write(c_ + "/home/ann/x\xE2\x80\x93y", "en dash");
  write(c_ + "/home/ann/x\xE2\x80\x94y", "em dash");
  std::string p;
  // The detour through ".." is gone from the result, and the snowman, which CP437 lacks, shows as
  // "?".
  ASSERT_EQ(0, dos::dos_path((d_ + "/sub/../sub/\xE2\x98\x83.mp3").c_str(), &p));
  EXPECT_EQ("d:/sub/?.mp3", p);
  EXPECT_EQ("snow", read(p.c_str()));
  // Both dashes show as "?", so both files look like "x?y". The first one asked for takes that
  // name; the second gets -1, since the same path would open the wrong file. The order of the two
  // calls therefore matters.
  ASSERT_EQ(0, dos::dos_path((c_ + "/home/ann/x\xE2\x80\x93y").c_str(), &p));
  EXPECT_EQ("en dash", read(p.c_str()));
  EXPECT_EQ(-1, dos::dos_path((c_ + "/home/ann/x\xE2\x80\x94y").c_str(), &p));
  EXPECT_EQ(-1, dos::dos_path((c_ + "/home/ann/missing").c_str(), &p));
  EXPECT_EQ(-1, dos::dos_path("/nowhere/else", &p));
  EXPECT_EQ(-1, dos::dos_path("relative", &p));
}

TEST_F(DosTest, DotEntriesOnlyInASubdirectory) {
  write(c_ + "/song.mp3", "abc");
  // The root of a drive has no components below it, so the search adds no dot entries even under a
  // mask that lets directories through.
  auto root = list(ALL_MASK);
  EXPECT_EQ(0u, root.count(".."));
  EXPECT_EQ(0u, root.count("."));
  EXPECT_EQ(0x20, root["song.mp3"]);
  EXPECT_EQ(0x10, root["home"]);

  ASSERT_EQ(0, dos::chdir("home"));
  auto sub = list(DIR_MASK);
  EXPECT_EQ(0x10, sub["."]);
  EXPECT_EQ(0x10, sub[".."]);
  EXPECT_EQ(0x10, sub["ann"]);
  // The three are ".", ".." and "ann".
  EXPECT_EQ(3u, sub.size());
  EXPECT_TRUE(list(FILE_MASK).empty());  // the directory bit is not in the mask

  // A directory part in the pattern searches there.
  auto other = list(ALL_MASK, "c:/*.*");
  EXPECT_EQ(1u, other.count("song.mp3"));
  EXPECT_EQ(0u, other.count(".."));
  dos::ffblk f;
  EXPECT_EQ(-1, dos::findfirst("nosuch/*.*", &f, ALL_MASK));
}

// A search that finds nothing tells a directory read from one that could
// not be: errno 0, or why (chdir says why too).
TEST_F(DosTest, ASearchThatFindsNothingSaysWhetherTheDirectoryWasRead) {
  write(c_ + "/song.mp3", "abc");
  const struct {
    const char *pattern;
    const char *failing;  // below c:, a directory whose searches fail with EACCES
    int err;
  } cases[] = {
      {"home/ann/*.*", nullptr, 0},           // read, and empty
      {"home/*.txt", nullptr, 0},             // read, nothing of that name
      {"nosuch/*.*", nullptr, ENOENT},        // no such directory
      {"song.mp3/*.*", nullptr, ENOTDIR},     // a file
      {"home/ann/*.*", "/home/ann", EACCES},  // it cannot be opened
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pattern);
    if (c.failing) dos::fail_searches_in(c_ + c.failing, EACCES);
    dos::ffblk f;
    errno = EBADF;
    EXPECT_EQ(-1, dos::findfirst(c.pattern, &f, ALL_MASK & ~dos::FA_DIREC));
    EXPECT_EQ(c.err, errno);
    dos::fail_searches_in("", 0);
  }
  dos::ffblk f;
  EXPECT_EQ(0, dos::findfirst("home/*.*", &f, ALL_MASK));  // the others are searched
  EXPECT_EQ(-1, dos::chdir("nosuch"));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(-1, dos::chdir("song.mp3"));
  EXPECT_EQ(ENOTDIR, errno);
}

TEST_F(DosTest, SizesAndNamePatterns) {
  write(c_ + "/a.mp3", "12345");
  write(c_ + "/B.MP3", "1");
  write(c_ + "/c.txt", "");
  dos::ffblk f;
  ASSERT_EQ(0, dos::findfirst("a.mp3", &f, FILE_MASK));
  EXPECT_STREQ("a.mp3", f.ff_name);
  EXPECT_EQ(5u, f.ff_fsize);
  // The pattern has no wildcard and fits one entry, so the search is used up after the first
  // result.
  EXPECT_EQ(-1, dos::findnext(&f));
  // Letters A-Z are folded for matching only: "*" takes the "B", ".MP3" equals ".mp3", and the
  // name is still listed in its host spelling.
  auto mp3 = list(FILE_MASK, "*.mp3");
  EXPECT_EQ(2u, mp3.size());
  EXPECT_EQ(1u, mp3.count("B.MP3"));
}

TEST_F(DosTest, ColonInsideANameIsPartOfTheName) {
  write(c_ + "/track 1: intro.mp3", "intro");
  write(c_ + "/ab:cd", "abcd");
  write(c_ + "/x:y", "xy");  // would read back as drive x:
  write(c_ + "/back\\slash", "bs");
  // This listing has to come before the reads below: it is what ties "x?y" and "back?slash" to
  // their host files. Without it those names would be looked up literally, question mark included.
  auto l = list(FILE_MASK);
  EXPECT_EQ(1u, l.count("track 1: intro.mp3"));
  EXPECT_EQ(1u, l.count("ab:cd"));
  EXPECT_EQ(1u, l.count("x?y"));
  EXPECT_EQ(1u, l.count("back?slash"));
  EXPECT_EQ("intro", read("track 1: intro.mp3"));
  EXPECT_EQ("abcd", read("ab:cd"));
  EXPECT_EQ("xy", read("x?y"));
  EXPECT_EQ("bs", read("back?slash"));
  dos::stat_t st;
  // Only a single letter before the colon makes a drive prefix, so "ab:cd" is one name of the
  // current directory.
  EXPECT_EQ(0, dos::stat("ab:cd", &st));
  EXPECT_EQ(4, st.st_size);
  EXPECT_EQ(0, dos::remove("track 1: intro.mp3"));
  EXPECT_FALSE(fs::exists(c_ + "/track 1: intro.mp3"));
  FILE *f = dos::fopen("new:name.mp3", "wb");
  ASSERT_NE(nullptr, f);
  dos::fclose(f);
  EXPECT_TRUE(fs::exists(c_ + "/new:name.mp3"));
}

TEST_F(DosTest, NameWithoutCp437FormIsListedWithQuestionMarkAndStillWorks) {
  const std::string host = "Beyonc\u00e9 \u2013 Halo.mp3";
  const char *listed = "Beyonc\x82 ? Halo.mp3";
  write(c_ + "/" + host, "halo!");
  // The lone byte E9 is not valid UTF-8 and is listed unchanged. Read as CP437 it would be a
  // different character, so opening the file relies on the host name remembered by the listing.
  write(c_ + "/caf\xe9.mp3", "latin1");  // not UTF-8
  auto l = list(FILE_MASK);
  ASSERT_EQ(1u, l.count(listed));
  ASSERT_EQ(1u, l.count("caf\xe9.mp3"));

  EXPECT_EQ("halo!", read(listed));
  EXPECT_EQ("latin1", read("caf\xe9.mp3"));
  dos::stat_t st;
  ASSERT_EQ(0, dos::stat(listed, &st));
  EXPECT_EQ(5, st.st_size);
  EXPECT_EQ(0x20, st.st_attrib);
  EXPECT_EQ(0, dos::remove(listed));
  EXPECT_FALSE(fs::exists(c_ + "/" + host));
  EXPECT_EQ(0, dos::remove("caf\xe9.mp3"));
  EXPECT_FALSE(fs::exists(c_ + "/caf\xe9.mp3"));

  // A CP437 name the host has not seen is created under its UTF-8 form.
  FILE *f = dos::fopen("Beyonc\x82.mp3", "wb");
  ASSERT_NE(nullptr, f);
  dos::fclose(f);
  EXPECT_TRUE(fs::exists(c_ + "/Beyonc\u00e9.mp3"));
}

TEST_F(DosTest, DirectoryWithQuestionMarkNameCanBeEnteredAndLeft) {
  fs::create_directories(c_ + "/caf\u00e9 \u2013 bar");
  write(c_ + "/caf\u00e9 \u2013 bar/in.mp3", "in");
  auto l = list(DIR_MASK);
  ASSERT_EQ(1u, l.count("caf\x82 ? bar"));
  ASSERT_EQ(0, dos::chdir("caf\x82 ? bar"));
  EXPECT_EQ("c:/caf\x82 ? bar", wd());
  EXPECT_EQ("in", read("in.mp3"));
  // The saved path holds a "?", yet it must lead back in after the directory was left, without a
  // new listing.
  std::string saved = wd();
  ASSERT_EQ(0, dos::chdir(".."));
  EXPECT_EQ(0, dos::chdir(saved.c_str()));
  EXPECT_EQ(saved, wd());
}

TEST_F(DosTest, SpecialEntriesCarryTheSystemBitAndAreNeverListed) {
  ASSERT_EQ(0, mkfifo((c_ + "/pipe").c_str(), 0644));
  // The target is never created, so the link cannot be followed and counts as a system entry.
  ASSERT_EQ(0, symlink((c_ + "/gone").c_str(), (c_ + "/dangling").c_str()));
  write(c_ + "/real.mp3", "r");
  ASSERT_EQ(0, symlink("real.mp3", (c_ + "/link.mp3").c_str()));
  ASSERT_EQ(0, symlink("home", (c_ + "/linkdir").c_str()));

  auto files = list(FILE_MASK);
  auto dirs = list(DIR_MASK);
  for (const char *name : {"pipe", "dangling"}) {
    EXPECT_EQ(0u, files.count(name)) << name;
    EXPECT_EQ(0u, dirs.count(name)) << name;
  }
  auto all = list(ALL_MASK);
  // The read-only bit is masked off because it says nothing about the kind of entry. A dangling
  // link is never taken as writable, so its full value is 0x04 | 0x01 = 0x05.
  EXPECT_EQ(0x04, all["pipe"] & ~0x01);
  EXPECT_EQ(0x04, all["dangling"] & ~0x01);
  // Links are followed when attributes are taken: this one shows the plain file's archive bit, and
  // "linkdir" the directory bit of "home".
  EXPECT_EQ(0x20, files["link.mp3"]);
  EXPECT_EQ(0x10, dirs["linkdir"]);
  // Opening a FIFO would block: it is refused at once.
  EXPECT_EQ(nullptr, dos::fopen("pipe", "rb"));
  EXPECT_EQ(nullptr, dos::fopen("pipe", "wb"));
  EXPECT_EQ(nullptr, dos::fopen("home", "r"));
  // Removing a link leaves what it points to.
  EXPECT_EQ(0, dos::remove("linkdir"));
  EXPECT_TRUE(fs::is_directory(c_ + "/home"));
}

TEST_F(DosTest, HiddenAndReadOnly) {
  write(c_ + "/.hidden.mp3", "h");
  fs::create_directories(c_ + "/.hiddendir");
  write(c_ + "/locked.mp3", "l");
  write(c_ + "/open.mp3", "o");
  // The directory is opened to everyone so that the other user's access checks can reach the files
  // in it.
  chmod(c_.c_str(), 0777);
  chmod((c_ + "/locked.mp3").c_str(), 0444);
  chmod((c_ + "/open.mp3").c_str(), 0666);
  // Root may write anything; read-only shows when the real user may not.
  bool root = getuid() == 0;
  if (root) {
    // Only the real user ID changes. The effective and saved IDs stay 0, so the process keeps
    // root's rights for listing and can switch back afterwards.
    ASSERT_EQ(0, setresuid(65534, 0, 0));
  }
  auto files = list(FILE_MASK);
  auto dirs = list(DIR_MASK);
  auto plain = list(0x20);
  if (root) {
    ASSERT_EQ(0, setresuid(0, 0, 0));
  }
  // Whether the user may write this file depends on who runs the test, so the read-only bit is
  // left out: 0x22 and 0x23 both pass.
  EXPECT_EQ(0x22, files[".hidden.mp3"] & ~0x01);
  EXPECT_EQ(0x12, dirs[".hiddendir"] & ~0x01);
  EXPECT_EQ(0x21, files["locked.mp3"]);
  EXPECT_EQ(0x20, files["open.mp3"]);
  EXPECT_EQ(0u, plain.count(".hidden.mp3"));  // hidden bit not in the mask
  EXPECT_EQ(1u, plain.count("locked.mp3"));   // read-only never hides an entry
  // Deleting needs write permission on the directory, not on the file, so a read-only file can go.
  EXPECT_EQ(0, dos::remove("locked.mp3"));
  EXPECT_FALSE(fs::exists(c_ + "/locked.mp3"));
}

TEST_F(DosTest, RemoveTakesFilesAndEmptyDirectoriesOnly) {
  write(c_ + "/home/ann/keep.mp3", "k");
  EXPECT_NE(0, dos::remove("home/ann"));
  EXPECT_TRUE(fs::exists(c_ + "/home/ann/keep.mp3"));
  EXPECT_EQ(0, dos::remove("home/ann/keep.mp3"));
  EXPECT_EQ(0, dos::remove("home\\ann"));
  EXPECT_FALSE(fs::exists(c_ + "/home/ann"));
  EXPECT_NE(0, dos::remove("nosuch"));
  EXPECT_NE(0, dos::remove("/"));
  EXPECT_TRUE(fs::exists(c_));
}

TEST_F(DosTest, RemoveNeverTakesTheParentOrTheCurrentDirectory) {
  // The listed ".." row names the parent: removing it must fail as on DOS,
  // even when the parent is empty because the current directory went away.
  ASSERT_EQ(0, dos::chdir("home/ann"));
  // Done behind the dos functions' back: the current directory is gone and home is now empty, so a
  // plain removal of ".." would succeed on the host.
  ASSERT_EQ(0, ::rmdir((c_ + "/home/ann").c_str()));
  EXPECT_NE(0, dos::remove(".."));
  EXPECT_NE(0, dos::remove("."));
  EXPECT_TRUE(fs::is_directory(c_ + "/home"));
  fs::create_directories(c_ + "/home/ann/empty");
  // A ".." at the end is refused behind a directory part as well, not only when it stands alone.
  EXPECT_NE(0, dos::remove("empty/.."));
  EXPECT_TRUE(fs::is_directory(c_ + "/home/ann"));
}

TEST_F(DosTest, WritingThroughADanglingLinkIsRefused) {
  // The link is listed as a system entry; a download of that name must not
  // create the file it points to somewhere else.
  fs::create_directories(d_ + "/elsewhere");
  // The directory of the target exists, so an open that followed the link would succeed and create
  // song.mp3 there.
  ASSERT_EQ(0, symlink((d_ + "/elsewhere/song.mp3").c_str(), (c_ + "/song.mp3").c_str()));
  EXPECT_EQ(nullptr, dos::fopen("song.mp3", "wb"));
  EXPECT_FALSE(fs::exists(d_ + "/elsewhere/song.mp3"));
}

TEST_F(DosTest, FreeSpaceIsPlausible) {
  dos::diskfree_t df;
  ASSERT_EQ(0, dos::getdiskfree(&df));
  EXPECT_GT(df.total_bytes, 0u);
  EXPECT_LE(df.avail_bytes, df.total_bytes);
  EXPECT_EQ(0u, df.total_bytes % 512);
}

TEST(DosNames, StricmpFoldsAToZOnly) {
  EXPECT_EQ(0, dos::stricmp("Song.MP3", "song.mp3"));
  // Needs the folding: as plain bytes 'a' (97) comes after 'B' (66), but folded it is 97 against
  // 98.
  EXPECT_LT(dos::stricmp("a", "B"), 0);
  EXPECT_GT(dos::stricmp("b", "A"), 0);
  EXPECT_LT(dos::stricmp("abc", "abcd"), 0);
  EXPECT_NE(0, dos::stricmp("\x80", "\x87"));  // Ç and ç stay apart
  EXPECT_LT(dos::stricmp("z", "\x80"), 0);     // unsigned bytes
  // '[' is 91 and 'a' is 97. Were '[' folded by setting bit 0x20, it would become 123 and sort
  // after 'a'.
  EXPECT_LT(dos::stricmp("[", "a"), 0);        // 'Z' + 1 is not folded
}

TEST(DosDrives, HostDrivesStartWithTheRoot) {
  auto drives = dos::host_drives();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ('C', drives[0].letter);
  EXPECT_EQ("/", drives[0].root);
  // Letters run on without a gap up to Z at most, and strictly rising roots mean that no root is
  // listed twice.
  for (size_t i = 1; i < drives.size(); i++) {
    EXPECT_EQ(drives[i - 1].letter + 1, drives[i].letter);
    EXPECT_LE(drives[i].letter, 'Z');
    EXPECT_LT(drives[i - 1].root, drives[i].root);
  }
}

}  // namespace

namespace {

TEST_F(DosTest, SecondSearchOfAnUnchangedDirectorySeesTheSameAndAChangeIsSeen) {
  write(c_ + "/a.mp3", "aaaa");
  write(c_ + "/b.mp3", "bb");
  std::map<std::string, int> dirs = list(0x13);
  std::map<std::string, int> files = list(0x23);
  // The directory mask yields a.mp3, b.mp3 and home, three in all; the file mask yields the two
  // files. The drive's root adds no dot entries.
  EXPECT_EQ(dirs.size(), files.size() + 1);  // the directory "home" too
  EXPECT_EQ(1u, files.count("b.mp3"));
  // A file added between two searches is seen by the next one.
  list(0x13);
  // Adding an entry changes the directory's own times, which is how the search finds that the kept
  // entries no longer hold.
  write(c_ + "/c.mp3", "c");
  EXPECT_EQ(1u, list(0x23).count("c.mp3"));
  // A file rewritten through dos::fopen shows its new size.
  list(0x13);
  // Truncating an existing file leaves the directory's times as they were, so the new size shows
  // only if opening the file drops the kept search; its row would still say 4.
  FILE *f = dos::fopen("c:/a.mp3", "wb");
  ASSERT_NE(nullptr, f);
  dos::fclose(f);
  dos::ffblk ff;
  // 99 is neither the old size 4 nor the new size 0, so a listing without a.mp3 fails as well.
  uint64_t size = 99;
  for (int r = dos::findfirst("*.*", &ff, 0x23); r == 0; r = dos::findnext(&ff))
    if (strcmp(ff.ff_name, "a.mp3") == 0) size = ff.ff_fsize;
  EXPECT_EQ(0u, size);
}

}  // namespace

namespace {

TEST_F(DosTest, NamesOfTheSameLookAreListedOnceAndOpenTheListedFile) {
  write(c_ + "/a\\b", "backslash name!!");   // listed as "a?b"
  write(c_ + "/a?b", "genuine!!");           // reads back as itself: it keeps the name
  write(c_ + "/x\xE2\x80\x93y", "en dash");  // both listed as "x?y"
  write(c_ + "/x\xE2\x80\x94y", "em dash");
  std::map<std::string, int> files = list(0x23);
  // One row is "a?b" and the other "x?y". Of the two dashes the one met first in the directory is
  // kept, so the test does not ask which file that is.
  EXPECT_EQ(2u, files.size());
  dos::ffblk f;
  for (int r = dos::findfirst("*.*", &f, 0x23); r == 0; r = dos::findnext(&f))
    if (strcmp(f.ff_name, "a?b") == 0) {
      // "genuine!!" has 9 bytes and "backslash name!!" has 16, so the size tells which file the
      // row stands for.
      EXPECT_EQ(9u, f.ff_fsize);
    }
  EXPECT_EQ("genuine!!", read("c:/a?b"));
  EXPECT_EQ(0, dos::remove("c:/a?b"));
  EXPECT_TRUE(fs::exists(c_ + "/a\\b"));
  EXPECT_FALSE(fs::exists(c_ + "/a?b"));
}

}  // namespace

namespace {

TEST_F(DosTest, ACurrentDirectoryRemovedElsewhereGivesWayToTheNearestOneLeft) {
  ASSERT_EQ(0, dos::chdir("c:/home/ann"));
  fs::create_directories(c_ + "/home/ann/deep");
  ASSERT_EQ(0, dos::chdir("deep"));
  fs::remove_all(c_ + "/home/ann");
  // The search first moves the current directory up past the missing "deep" and "ann" to home.
  // That is below the drive's root, so ".." is listed.
  std::map<std::string, int> entries = list(0x13);
  EXPECT_EQ(1u, entries.count(".."));
  EXPECT_EQ("c:/home", wd());
}

}  // namespace
