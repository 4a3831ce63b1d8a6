// State files: where they go, written whole or not at all, read and removed.
#include "platform/statefile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hostfs.h"
#include "platform/test_support.h"

namespace {

TEST(StateFileTest, WrittenUnderXdgStateHomeReadBackAndRemoved) {
  TempDir dir;
  ScopedStateHome home(dir.host("s"));
  char why[256];
  ASSERT_EQ(1, state_write("kept", "hello", 5, why, sizeof why)) << why;
  std::vector<uint8_t> got = dir.get("s/zuna/kept");
  EXPECT_EQ("hello", std::string(got.begin(), got.end()));
  EXPECT_FALSE(dir.exists("s/zuna/kept.new"));
  struct stat st;
  ASSERT_EQ(0, stat(dir.host("s/zuna").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  ASSERT_EQ(0, stat(dir.host("s/zuna/kept").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // Replaced whole; read with room for one byte more tells the size.
  ASSERT_EQ(1, state_write("kept", "hi", 2, why, sizeof why)) << why;
  char buf[8] = {};
  EXPECT_EQ(2, state_read("kept", buf, sizeof buf));
  EXPECT_STREQ("hi", buf);
  EXPECT_EQ(1, state_remove("kept"));
  EXPECT_EQ(-1, state_read("kept", buf, sizeof buf));
  EXPECT_EQ(1, state_remove("kept"));  // already gone
}

// A cache file that already holds the bytes is left as it is (the same
// file, not a new one renamed over it); other bytes replace it whole.
TEST(StateFileTest, ACacheFileOfTheSameBytesIsLeftAsItIs) {
  TempDir dir;
  ScopedCacheHome home(dir.host("c"));
  char why[256];
  ASSERT_EQ(1, cache_write("names", "one\n", 4, why, sizeof why)) << why;
  // A second name of the file as written: a file replaced since is another.
  const std::string names = dir.host("c/zuna/names"), held = dir.host("c/zuna/held");
  ASSERT_EQ(0, link(names.c_str(), held.c_str()));
  auto same_file = [&] {
    struct stat a, b;
    return stat(names.c_str(), &a) == 0 && stat(held.c_str(), &b) == 0 && a.st_ino == b.st_ino;
  };
  ASSERT_EQ(1, cache_write("names", "one\n", 4, why, sizeof why)) << why;
  EXPECT_TRUE(same_file());
  // Other bytes, or the same bytes and more, make a new file.
  for (const char *text : {"one\nmore\n", "two\n"}) {
    ASSERT_EQ(1, cache_write("names", text, strlen(text), why, sizeof why)) << why;
    std::vector<uint8_t> got = dir.get("c/zuna/names");
    EXPECT_EQ(text, std::string(got.begin(), got.end()));
    EXPECT_FALSE(same_file()) << text;
  }
}

// A replaced cache file goes through a temporary name of its own: a link
// or another writer's file at the first such name is left alone, the file
// reads back whole, no temporary file stays; a link in the file's place is
// not read.
TEST(StateFileTest, ACacheFileIsReplacedThroughATemporaryFileOfItsOwn) {
  TempDir dir;
  ScopedCacheHome home(dir.host("c"));
  char why[256];
  std::string got;
  EXPECT_EQ(0, cache_read("index", &got));
  ASSERT_EQ(1, cache_replace("index", "old", 3, why, sizeof why)) << why;
  const std::string taken = dir.host("c/zuna/index." + std::to_string(getpid()) + "-0.new");
  dir.put("target", "secret");
  ASSERT_EQ(0, symlink(dir.host("target").c_str(), taken.c_str()));
  const std::string big(100000, 'x');
  ASSERT_EQ(1, cache_replace("index", big.data(), big.size(), why, sizeof why)) << why;
  ASSERT_EQ(1, cache_read("index", &got));
  EXPECT_EQ(big, got);
  std::vector<uint8_t> t = dir.get("target");
  EXPECT_EQ("secret", std::string(t.begin(), t.end()));
  unlink(taken.c_str());
  std::vector<std::string> names;
  ASSERT_EQ(1, host_dir_names(dir.host("c/zuna").c_str(), &names));
  EXPECT_EQ(std::vector<std::string>{"index"}, names);
  unlink(dir.host("c/zuna/index").c_str());
  ASSERT_EQ(0, symlink(dir.host("target").c_str(), dir.host("c/zuna/index").c_str()));
  EXPECT_EQ(0, cache_read("index", &got));
  EXPECT_EQ(0, cache_replace("../index", "x", 1, why, sizeof why));
}

TEST(StateFileTest, BadNamesAndPlacesAreRefused) {
  TempDir dir;
  char why[256];
  {
    // A relative XDG_STATE_HOME is ignored: HOME's place is taken.
    const char *h = getenv("HOME");
    std::string home_was = h ? h : "";
    setenv("HOME", dir.host("home").c_str(), 1);
    ScopedStateHome home("relative/place");
    std::string out;
    EXPECT_EQ(1, state_dir(&out, why, sizeof why)) << why;
    EXPECT_EQ(dir.host("home") + "/.local/state/zuna", out);
    if (h)
      setenv("HOME", home_was.c_str(), 1);
    else
      unsetenv("HOME");
  }
  ScopedStateHome home(dir.host("s"));
  for (const char *bad : {"", ".hidden", "../escape", "a/b"}) {
    EXPECT_EQ(0, state_write(bad, "x", 1, why, sizeof why)) << bad;
    EXPECT_EQ(-1, state_read(bad, why, sizeof why)) << bad;
  }
  EXPECT_FALSE(dir.exists("escape"));
  // A state directory that cannot be made: refused with the reason.
  dir.put("s", "a file where the directory should be");
  EXPECT_EQ(0, state_write("kept", "x", 1, why, sizeof why));
  EXPECT_NE(nullptr, strstr(why, "zuna")) << why;
}

// What stands where a state file goes is read or written only when it is a
// regular file: a FIFO never blocks, a link is never followed, a device
// never opened.
TEST(StateFileTest, OnlyRegularFilesAreReadOrWritten) {
  TempDir dir;
  ScopedStateHome home(dir.host("s"));
  char why[256];
  ASSERT_EQ(1, state_write("probe", "x", 1, why, sizeof why)) << why;
  dir.put("s/zuna/target", "secret");
  const struct {
    const char *what;
    int (*make)(const std::string &path, const std::string &target);
  } cases[] = {
      {"fifo", [](const std::string &p, const std::string &) { return mkfifo(p.c_str(), 0600); }},
      {"link",
       [](const std::string &p, const std::string &t) { return symlink(t.c_str(), p.c_str()); }},
      {"device",
       [](const std::string &p, const std::string &) { return symlink("/dev/zero", p.c_str()); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string kept = dir.host("s/zuna/kept"), half = kept + ".new";
    unlink(kept.c_str());
    unlink(half.c_str());
    ASSERT_EQ(0, c.make(kept, dir.host("s/zuna/target")));
    char buf[16];
    EXPECT_EQ(-1, state_read("kept", buf, sizeof buf));
    // The half-written name taken by the same: the write is refused, the
    // target untouched.
    unlink(kept.c_str());
    ASSERT_EQ(0, c.make(half, dir.host("s/zuna/target")));
    EXPECT_EQ(0, state_write("kept", "new", 3, why, sizeof why));
    EXPECT_NE(nullptr, strstr(why, "kept.new")) << why;
  }
  std::vector<uint8_t> t = dir.get("s/zuna/target");
  EXPECT_EQ("secret", std::string(t.begin(), t.end()));
  // A removal that fails says why.
  EXPECT_EQ(0, state_remove("../s", why, sizeof why));
}

}  // namespace
