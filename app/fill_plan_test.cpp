// A fill's choice as a pure function of the library's rows and a player's
// directory built for each case.
#include "app/fill_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/plan_testutil.h"
#include "devicelink/room.h"

namespace {

// Checks which rows a fill picks, what it leaves out and why, and how spare room raises the songs'
// rates. Specs become rows backed by sources that carry figures only, and player files become a
// directory with a stated number of free blocks. Those go through fill_units and plan_fill, and
// the row numbers that come back are turned into names to compare. Sizes are given in B, one
// block, so the expected figures can be worked out by hand. The rate cases need neither rows nor a
// directory, only a function giving blocks at a rate.
constexpr int64_t B = CRIO_SIZE_32KBLOCK;

// A source of the figures a plan reads and no bytes.
class Figures : public UploadSource {
 public:
  Figures(const std::string &n, int64_t bytes, char fill) {
    name = n;
    size = bytes;
    // Capped at the song's own size, so a 3-byte song has 3 head bytes.
    head_bytes = bytes < 4 ? static_cast<int>(bytes) : 4;
    memset(head, fill, sizeof head);
    // 16 bytes a millisecond is the pace of 128 kbit/s.
    ms = bytes / 16;
  }
  // Start and Read deliver nothing: a plan must come from the figures set above, without the
  // song's data.
  int Start(char *, size_t) override { return 0; }
  int Read(void *, size_t, char *, size_t) override { return 0; }
};

// A song as a case names it: its folder, name, bytes and the byte its first
// four are (so its property bytes).
struct Spec {
  std::string album, name;
  int64_t bytes;
  char fill;
};

std::vector<UploadRow> rows_of(const std::vector<Spec> &songs) {
  std::vector<UploadRow> rows;
  for (const Spec &s : songs) {
    UploadRow r;
    r.source = std::make_shared<Figures>(s.name, s.bytes, s.fill);
    // fill_album cuts this path at its last slash, so "c:/music/a" is the album. Songs of one
    // album must stand together in the list, since fill_units begins a new unit wherever the
    // folder changes.
    r.path = "c:/music/" + s.album + "/" + s.name;
    r.called = s.album + "/" + s.name;
    rows.push_back(r);
  }
  return rows;
}

// "a/1.mp3" ...: `n` songs of one block each in album `album`.
std::vector<Spec> album(const std::string &a, int n, int64_t bytes = B) {
  std::vector<Spec> v;
  // The album in the name keeps names of different albums apart. Its first letter is also the fill
  // byte, so a player file {"1a.mp3", B, 'a'} is this song, while one filled with 'x' only shares
  // its name.
  for (int i = 1; i <= n; i++) v.push_back({a, std::to_string(i) + a + ".mp3", bytes, a[0]});
  return v;
}

// The order of the operands is the order in which the albums are offered room.
std::vector<Spec> operator+(std::vector<Spec> a, const std::vector<Spec> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  const char *what;
  std::vector<PlayerFile> player;
  // The free blocks as the directory states them, apart from what the player's files take; with
  // replace, plan_fill adds those files' blocks to it.
  int remaining;
  std::vector<Spec> songs;
  bool replace;
  std::vector<std::string> chosen;  // the player names taken, in order
  std::vector<std::string> left;    // "1b.mp3 2b.mp3: reason"
  std::vector<std::string> kept, deleted, sent;
};

std::vector<std::string> names_at(const std::vector<UploadRow> &rows,
                                  const std::vector<size_t> &at) {
  std::vector<std::string> v;
  for (size_t i : at) v.push_back(rows[i].name());
  return v;
}

TEST(FillPlanTest, AlbumsInOrderWhileTheyFitOthersPassedOverWithTheirReason) {
  std::vector<PlayerFile> fifty_eight;
  // 58 of the 60 entries are taken, so an album of three songs fails on entries and one of two
  // still goes. The case gives 100 free blocks so that room is not the limit.
  for (int i = 0; i < 58; i++) fifty_eight.push_back({"p" + std::to_string(i) + ".mp3", 4, 'p'});
  // Worked through, the first case has 10 blocks: a takes 4 and leaves 6, b needs 8 and so lacks 2
  // (64 KB), c takes 3 of the 6. The replacement starts from 0 free plus the 1 and 2 blocks of the
  // player's files, 3 in all: a takes 2, its kept song counted, and b lacks 1 (32 KB).
  const Case cases[] = {
      {"an album that does not fit is passed over for the next that does",
       {},
       10,
       album("a", 4) + album("b", 8) + album("c", 3),
       false,
       {"1a.mp3", "2a.mp3", "3a.mp3", "4a.mp3", "1c.mp3", "2c.mp3", "3c.mp3"},
       {"1b.mp3 2b.mp3 3b.mp3 4b.mp3 5b.mp3 6b.mp3 7b.mp3 8b.mp3: does not fit (64 KB missing)"},
       {},
       {},
       {"1a.mp3", "2a.mp3", "3a.mp3", "4a.mp3", "1c.mp3", "2c.mp3", "3c.mp3"}},
      {"exactly full: the last block taken",
       {},
       6,
       album("a", 4) + album("b", 2),
       false,
       {"1a.mp3", "2a.mp3", "3a.mp3", "4a.mp3", "1b.mp3", "2b.mp3"},
       {},
       {},
       {},
       {"1a.mp3", "2a.mp3", "3a.mp3", "4a.mp3", "1b.mp3", "2b.mp3"}},
      {"one block short: the album is left out whole",
       {},
       5,
       album("a", 4) + album("b", 2),
       false,
       {"1a.mp3", "2a.mp3", "3a.mp3", "4a.mp3"},
       {"1b.mp3 2b.mp3: does not fit (32 KB missing)"},
       {},
       {},
       {"1a.mp3", "2a.mp3", "3a.mp3", "4a.mp3"}},
      {"60 entries: an album of more songs than entries left waits for one that has room",
       fifty_eight,
       100,
       album("a", 3) + album("b", 2),
       false,
       {"1b.mp3", "2b.mp3"},
       {"1a.mp3 2a.mp3 3a.mp3: no entry left (the player holds 60 files at most)"},
       {},
       {},
       {"1b.mp3", "2b.mp3"}},
      {"songs the player holds already take no room; its other files stay",
       {{"1a.mp3", B, 'a'}, {"old.mp3", 2 * B, 'o'}},
       1,
       album("a", 2),
       false,
       {"1a.mp3", "2a.mp3"},
       {},
       {"1a.mp3"},
       {},
       {"2a.mp3"}},
      {"a replacement: from an empty player, the songs it holds stay, the others go",
       {{"1a.mp3", B, 'a'}, {"old.mp3", 2 * B, 'o'}},
       0,
       album("a", 2) + album("b", 2),
       true,
       {"1a.mp3", "2a.mp3"},
       {"1b.mp3 2b.mp3: does not fit (32 KB missing)"},
       {"1a.mp3"},
       {"old.mp3"},
       {"2a.mp3"}},
      {"a player file of a song's name that is not that song stays; the song is left out",
       {{"1b.mp3", B, 'x'}},
       10,
       album("b", 2),
       false,
       {"2b.mp3"},
       {"1b.mp3: another file of its name is on the player (--replace replaces it)"},
       {},
       {},
       {"2b.mp3"}},
      {"a song the player can never store is left out with its reason, its album goes",
       {},
       10,
       album("a", 1) + std::vector<Spec>{{"a", "tiny.mp3", 3, 't'}},
       false,
       {"1a.mp3"},
       {"tiny.mp3: too short for the device (4 bytes at least)"},
       {},
       {},
       {"1a.mp3"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<UploadRow> rows = rows_of(c.songs);
    FillRules rules;
    rules.replace = c.replace;
    const FillPlan f = plan_fill(rows, plan_test_directory(c.player, c.remaining), rules);
    EXPECT_EQ(names_at(rows, f.chosen), c.chosen);
    std::vector<std::string> left;
    // An album left out for room or entries is one item with all its rows; a song the player can
    // never store, or whose name is taken, is an item of its own.
    for (const FillOut &o : f.left) {
      std::string l;
      for (size_t r : o.rows) l += (l.empty() ? "" : " ") + rows[r].name();
      left.push_back(l + ": " + fill_left_text(o));
    }
    EXPECT_EQ(left, c.left);
    EXPECT_TRUE(f.plan.fits) << f.plan.short_of;
    std::vector<std::string> kept, deleted, sent;
    // Two steps lead back to the name: plan.songs indexes chosen, and chosen indexes rows. Using a
    // plan's number on rows directly would name the wrong song once an album has been passed over.
    for (size_t s = 0; s < f.plan.songs.size(); s++)
      if (f.plan.kept_by[s] >= 0) kept.push_back(rows[f.chosen[f.plan.songs[s]]].name());
    const CDirBlock dir = plan_test_directory(c.player, c.remaining);
    // doomed holds entry numbers of the directory, not rows.
    for (int i : f.plan.doomed) deleted.push_back(dir.m_acDirEntry[i].m_szName);
    for (const PlanUpload &u : f.plan.sent) sent.push_back(rows[f.chosen[u.row]].name());
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(deleted, c.deleted);
    EXPECT_EQ(sent, c.sent);
  }
}

// The first upload to a player whose block 0 is free claims it too: the
// count of room takes it, so a plan that looks exactly full is one short.
TEST(FillPlanTest, TheBlockTheFirstUploadClaimsIsCounted) {
  CDirBlock dir = plan_test_directory({}, 4);
  // Makes block 0 count as free. Album a then needs 3 blocks and the claimed one, all 4, and b
  // lacks 1. The claim is charged once, to the first unit that sends something.
  dir.m_auc32KBlockUsed[0] = 0xFF;
  const std::vector<UploadRow> rows = rows_of(album("a", 3) + album("b", 1));
  const FillPlan f = plan_fill(rows, dir, FillRules());
  EXPECT_EQ(names_at(rows, f.chosen), (std::vector<std::string>{"1a.mp3", "2a.mp3", "3a.mp3"}));
  EXPECT_TRUE(f.plan.fits) << f.plan.short_of;
  ASSERT_EQ(f.left.size(), 1u);
  EXPECT_EQ(fill_left_text(f.left[0]), "does not fit (32 KB missing)");
}

TEST(FillPlanTest, AShuffleTakesSongsBySeedAndFreshSongsComeLast) {
  const std::vector<UploadRow> rows = rows_of(album("a", 10) + album("b", 10));
  FillRules rules;
  rules.by = FILL_SHUFFLE;
  auto order = [&](uint64_t seed, int by, const std::vector<bool> &fresh = {}) {
    FillRules r = rules;
    r.seed = seed;
    r.by = by;
    std::vector<size_t> v;
    for (const std::vector<size_t> &u : fill_units(rows, r, fresh)) {
      EXPECT_EQ(u.size(), 1u);
      v.insert(v.end(), u.begin(), u.end());
    }
    return v;
  };
  const std::vector<size_t> one = order(7, FILL_SHUFFLE);
  EXPECT_EQ(one, order(7, FILL_SHUFFLE)) << "a seed repeats its shuffle";
  // Safe to expect of fixed seeds, because the shuffle uses its own generator and gives the same
  // order on every build.
  EXPECT_NE(one, order(8, FILL_SHUFFLE));
  std::vector<size_t> sorted = one;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); i++) EXPECT_EQ(sorted[i], i) << "each song once";
  std::vector<size_t> in_order(rows.size());
  for (size_t i = 0; i < in_order.size(); i++) in_order[i] = i;
  EXPECT_NE(one, in_order);

  // Fresh: the songs of the last fills after all the others, each part shuffled.
  std::vector<bool> fresh(rows.size(), false);
  // Album a, the first ten rows, is marked, so the ten of album b must fill places 0 to 9. The
  // marks need one value per row, or fill_units ignores them.
  for (size_t i = 0; i < 10; i++) fresh[i] = true;
  const std::vector<size_t> f = order(7, FILL_FRESH, fresh);
  for (size_t k = 0; k < f.size(); k++) EXPECT_EQ(fresh[f[k]], k >= 10) << k;

  // A shuffle fills song by song: the player's room taken to the block.
  rules.seed = 3;
  // Twenty songs of one block against 7 free blocks: 7 go, and the other 13 are left out one by
  // one, as each is its own unit.
  const FillPlan p = plan_fill(rows, plan_test_directory({}, 7), rules);
  EXPECT_EQ(p.chosen.size(), 7u);
  EXPECT_EQ(p.left.size(), 13u);
}

}  // namespace

namespace {

// Per-song rates against a fit's one rate: never under it, the room left
// raising the lowest first, a song too big to raise not stopping the others.
TEST(FillPlanTest, EachSongsRateStartsAtTheFitsAndTheRoomLeftRaisesTheLowestFirst) {
  // blocks_at: a song of `units[k]` blocks at 128 kbit/s, in proportion.
  struct EachCase {
    const char *what;
    std::vector<long long> units;
    int start;
    long long free;
    std::vector<int> rates;
  };
  // In the case with 5 blocks free, the three songs go from 7 to 8 blocks for 1 each, which leaves
  // 2; the first then goes from 128 to 160, 8 to 10 blocks, and takes both. In the case of 64
  // units, that song's step from 96 to 112 costs 8 blocks against 3 free, so it is set aside and
  // the small ones share the 3.
  const EachCase cases[] = {
      {"no room left: the fit's rate", {8, 8, 8}, 112, 0, {112, 112, 112}},
      {"a step that takes no block more is free", {4, 4}, 112, 0, {128, 128}},
      {"room for one step: the first song", {8, 8, 8}, 112, 1, {128, 112, 112}},
      {"room for three steps: one each, not three for one", {8, 8, 8}, 112, 3, {128, 128, 128}},
      {"room for four: the lowest goes first, the first of them",
       {8, 8, 8},
       112,
       5,
       {160, 128, 128}},
      {"a song too big to raise leaves the room to the others", {64, 8, 8}, 96, 3, {96, 128, 112}},
      {"room for all: the highest rate", {2, 2}, 96, 100, {256, 256}},
  };
  for (const EachCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Rounds up to whole blocks, which is why a step can be free: 4 units take 4 blocks at 112
    // (3.5 rounded up) and 4 at 128.
    auto blocks_at = [&](size_t k, int kbps) { return (c.units[k] * kbps + 127) / 128; };
    const std::vector<int> rates = fill_each_rates(c.units.size(), c.start, c.free, blocks_at);
    EXPECT_EQ(rates, c.rates);
    // Holds whatever rates a case expects: the blocks added over the starting rate stay within the
    // free ones.
    long long more = 0;
    for (size_t k = 0; k < rates.size(); k++) {
      EXPECT_GE(rates[k], c.start) << "no song lower than under fit";
      more += blocks_at(k, rates[k]) - blocks_at(k, c.start);
    }
    EXPECT_LE(more, c.free);
  }
}

}  // namespace
