// The fault specs of the emulated player's command line.
#include "emulator/faults.h"

#include <gtest/gtest.h>

#include <cstring>

#include "emulator/player.h"

namespace {

// A table of specs goes through the parser, each into fresh flags, and checks the result and, for
// refused specs, a piece of the reason. Six specs then go to one player, whose flags are read at
// the end to show that a later fault keeps the earlier ones.
TEST(FaultSpec, ParsesEachKindAndRejectsBadOnes) {
  struct Case {
    const char *spec;
    int ok;
    const char *reason;
  } cases[] = {
      {"unplugged", 1, nullptr},       {"never-ready", 1, nullptr},
      {"flaky:3", 1, nullptr},         {"die-after:0", 1, nullptr},
      {"corrupt-dir", 1, nullptr},     {"cut:120", 1, nullptr},
      {"flaky:0", 0, "flaky"},         {"flaky", 0, "whole number"},
      {"cut:x", 0, "whole number"},    {"cut:12x", 0, "whole number"},
      {"cut:-1", 0, "whole number"},   {"die-after:99999999999999999999", 0, "whole number"},
      {"unplugged:2", 0, "no number"}, {"power", 0, "unknown fault 'power'"},
      {"", 0, "unknown fault"},
  };
  for (const Case &c : cases) {
    EmuFaults f;
    // Starts empty because an accepted spec writes no reason; strstr then still has a string to
    // search if a bad spec is wrongly accepted.
    char why[256] = "";
    EXPECT_EQ(c.ok, emu_parse_fault(c.spec, &f, why, sizeof why)) << c.spec;
    if (c.reason) {
      EXPECT_NE(nullptr, strstr(why, c.reason)) << c.spec << ": " << why;
    }
  }
  EmulatedPlayer p;
  char why[256];
  ASSERT_EQ(1, p.add_fault("flaky:3", why, sizeof why));
  ASSERT_EQ(1, p.add_fault("cut:120", why, sizeof why));
  ASSERT_EQ(1, p.add_fault("die-after:7", why, sizeof why));
  ASSERT_EQ(1, p.add_fault("unplugged", why, sizeof why));
  ASSERT_EQ(1, p.add_fault("never-ready", why, sizeof why));
  ASSERT_EQ(1, p.add_fault("corrupt-dir", why, sizeof why));
  // The table above checks only the return value, so these lines are what proves that each number
  // reaches its own field.
  EXPECT_EQ(3, p.faults.flaky);
  EXPECT_EQ(120, p.faults.cut);
  EXPECT_EQ(7, p.faults.die_after);
  EXPECT_TRUE(p.faults.unplugged && p.faults.never_ready && p.faults.corrupt_dir);
}

}  // namespace
