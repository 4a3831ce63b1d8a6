// The command line's progress line stays on one terminal row: a long name is
// cut, the figures after it never are, so "\r" rewrites the line in place.
#include "app/cli_progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Characters of a UTF-8 text (the line's columns: CP437 glyphs are narrow).
size_t columns_of(const std::string &s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(CliProgressLine, FitsTheTerminalAndKeepsTheFigures) {
  const std::string tail = "  7/128    5%  216 KB/s  left 00:00:17";
  // "03 - Café au lait (extended version remastered 2026 edition).mp3" in CP437.
  const char *long_name = "03 - Caf\x82 au lait (extended version remastered 2026 edition).mp3";
  struct Case {
    const char *name;
    int columns;
    const char *want;  // UTF-8
  } cases[] = {
      {"intro.mp3", 80, "intro.mp3  7/128    5%  216 KB/s  left 00:00:17"},
      {long_name, 80,
       "03 - Caf\u00e9 au lait (extended version re...  7/128    5%  216 KB/s  left 00:00:17"},
      {long_name, 120,
       "03 - Caf\u00e9 au lait (extended version remastered 2026 edition).mp3  7/128    5%  216 "
       "KB/s  left 00:00:17"},
      {long_name, 45, "03 ...  7/128    5%  216 KB/s  left 00:00:17"},
  };
  for (const Case &c : cases) {
    std::string line = cli_progress_line(c.name, tail.c_str(), c.columns);
    EXPECT_EQ(c.want, line) << c.columns;
    EXPECT_LT(columns_of(line), static_cast<size_t>(c.columns)) << line;
  }
  // Narrower than the figures: they are cut at the terminal's edge too.
  std::string line = cli_progress_line(long_name, tail.c_str(), 20);
  EXPECT_EQ(19u, columns_of(line)) << line;
}

}  // namespace
