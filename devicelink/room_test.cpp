// The room rule on directories built for each case.
#include "devicelink/room.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks room_for against a table of small directories and batches, each row giving the expected
// result and the three verdict fields. directory() builds the player's state, and the one test
// runs each row through the same four comparisons. The rows share no state that a call changes, so
// their order is free.
constexpr int64_t B = CRIO_SIZE_32KBLOCK;  // one block's bytes

// A directory of `entries` files with `remaining` blocks free, block 0
// still free (a player just initialised) or claimed.
CDirBlock directory(int entries, int remaining, bool block0_claimed) {
  // The used map and the remaining count are set independently and need not agree: room_for takes
  // the free blocks from the count and looks at the map for block 0 alone.
  CDirBlock d = {};
  d.m_cDirHeader.m_usCountEntry = static_cast<uint16_t>(entries);
  d.m_cDirHeader.m_usCount32KBlockAvailable = 1024;
  d.m_cDirHeader.m_usCount32KBlockRemaining = static_cast<uint16_t>(remaining);
  for (unsigned char &u : d.m_auc32KBlockUsed) u = 0xFF;
  if (block0_claimed) d.m_auc32KBlockUsed[0] = 0x00;
  return d;
}

// The rows fill these fields by position, so a field moved or added here shifts the meaning of
// every row.
struct Case {
  const char *what;
  CDirBlock dir;
  std::vector<RoomItem> items;
  int freed_entries;
  long long freed_blocks;
  int fits, full_at, short_at;
  long long missing;
};

TEST(RoomTest, ABatchFitsOrSaysWhereAndByHowMuch) {
  const CDirBlock empty = directory(0, 1024, false);
  const CDirBlock ten = directory(3, 10, true);
  // A short file is counted as if its missing blocks had been found: 11 blocks into 10 lack 1 and
  // leave 0 free, so the next file's 3 make 4 in all. A replacement that fits beside the old file
  // frees its blocks afterwards: 4 into 4 leaves 0, plus 6 for the next. One that does not fit
  // adds them first: 2 free plus 2 replaced is 4, one short of 5.
  const Case cases[] = {
      {"empty player, one block", empty, {{100, -1}}, 0, 0, 1, -1, -1, 0},
      {"empty player, exactly full with block 0", empty, {{1023 * B, -1}}, 0, 0, 1, -1, -1, 0},
      {"empty player, block 0 makes it one over", empty, {{1024 * B, -1}}, 0, 0, 0, -1, 0, 1},
      {"block 0 claimed, exactly full", ten, {{10 * B, -1}}, 0, 0, 1, -1, -1, 0},
      {"block 0 claimed, one byte over is one block over",
       ten,
       {{10 * B + 1, -1}},
       0,
       0,
       0,
       -1,
       0,
       1},
      {"the second file finds no room", ten, {{6 * B, -1}, {5 * B, -1}}, 0, 0, 0, -1, 1, 1},
      {"missing blocks add up past the first short file",
       ten,
       {{11 * B, -1}, {3 * B, -1}},
       0,
       0,
       0,
       -1,
       0,
       4},
      {"replacing a larger file: it goes first",
       directory(3, 2, true),
       {{5 * B, 8}},
       0,
       0,
       1,
       -1,
       -1,
       0},
      {"replacing a smaller file: still short",
       directory(3, 2, true),
       {{5 * B, 2}},
       0,
       0,
       0,
       -1,
       0,
       1},
      {"a replaced file's blocks serve the next",
       directory(3, 4, true),
       {{4 * B, 6}, {6 * B, -1}},
       0,
       0,
       1,
       -1,
       -1,
       0},
      {"60 entries", directory(60, 500, true), {{B, -1}}, 0, 0, 0, 0, -1, 0},
      {"59 entries, the second file is one too many",
       directory(59, 500, true),
       {{B, -1}, {B, -1}},
       0,
       0,
       0,
       1,
       -1,
       0},
      {"60 entries, a replacement too: the old stays until the new is stored",
       directory(60, 500, true),
       {{B, 1}},
       0,
       0,
       0,
       0,
       -1,
       0},
      {"60 entries, one deleted first", directory(60, 0, true), {{B, -1}}, 1, 1, 1, -1, -1, 0},
      {"blocks deleted first count free", directory(3, 0, true), {{3 * B, -1}}, 1, 3, 1, -1, -1, 0},
      {"full entries and short blocks are both said",
       directory(60, 0, true),
       {{B, -1}},
       0,
       0,
       0,
       0,
       0,
       1},
  };
  for (const Case &c : cases) {
    // Names the row in a failure message, since all rows fail on the same source lines.
    SCOPED_TRACE(c.what);
    RoomVerdict v;
    EXPECT_EQ(c.fits, room_for(c.dir, c.items.data(), static_cast<int>(c.items.size()),
                               c.freed_entries, c.freed_blocks, &v));
    EXPECT_EQ(c.full_at, v.full_at);
    EXPECT_EQ(c.short_at, v.short_at);
    EXPECT_EQ(c.missing, v.missing);
  }
}

}  // namespace
