// The test support's temporary folders: made under TMPDIR, as mktemp(1)
// makes them, and gone with everything in them at the end.
#include "platform/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

TEST(TempDirTest, LivesUnderTmpdirAndGoesWithEverythingInIt) {
  TempDir own;
  {
    ScopedEnv tmpdir("TMPDIR", own.root());
    TempDir inner;
    inner.put("a/b.txt", std::string_view("x"));
    EXPECT_EQ(fs::path(own.root()), fs::path(inner.root()).parent_path());
  }
  EXPECT_TRUE(fs::is_empty(own.root()));
}
