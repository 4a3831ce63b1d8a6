// The plan as a pure function of an upload batch's rows and a player's
// directory built for each case; the two-tier measure of the batch.
#include "app/sync_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/plan_testutil.h"
#include "devicelink/room.h"

namespace {

// One device block in bytes, so sizes in the cases read as block counts: a 3 * B song needs three
// blocks, and with one block free the shortfall said is two blocks, 64 KB.
constexpr int64_t B = CRIO_SIZE_32KBLOCK;

// A file as a case names it: its name, bytes and the byte it is filled with
// (its first four bytes, so its property bytes).
using Spec = PlayerFile;

// Builds rows whose sources live in memory, each file one byte value repeated. Two files of the
// same name and size but another fill thus differ in their first four bytes, which is how
// entry_holds tells a replacement from a copy already held.
std::vector<UploadRow> rows_of(const std::vector<Spec> &songs) {
  std::vector<UploadRow> rows;
  for (const Spec &s : songs) {
    UploadRow r;
    std::vector<uint8_t> data(static_cast<size_t>(s.bytes), static_cast<uint8_t>(s.fill));
    r.source = std::make_shared<MemorySource>(s.name.c_str(), data, s.name.c_str());
    r.path = "c:/" + s.name;
    rows.push_back(r);
  }
  return rows;
}

// "f00.mp3" ... : `n` files of one block each.
std::vector<Spec> numbered(int n) {
  std::vector<Spec> v;
  // Counting from 100 keeps every name distinct: 60 files run from f100.mp3 to f159.mp3, and all
  // of them share the fill 'f', so only the name tells them apart.
  for (int i = 0; i < n; i++) v.push_back({"f" + std::to_string(100 + i) + ".mp3", B, 'f'});
  return v;
}

// One plan and its expected outcome. `remaining` is the free room in blocks before any delete. The
// expected lists are ordered: kept, uploaded and skipped follow the songs' order, deleted follows
// the player's entries.
struct Case {
  const char *what;
  std::vector<Spec> player;
  int remaining;
  std::vector<Spec> songs;
  bool keep_others;
  std::vector<std::string> kept, deleted, uploaded, skipped;  // skipped: "name: reason"
  bool reorder, fits;
  const char *short_of;  // the start of the shortfall said
};

std::vector<std::string> names(const std::vector<UploadRow> &rows, const std::vector<size_t> &at) {
  std::vector<std::string> v;
  for (size_t i : at) v.push_back(rows[i].name());
  return v;
}

// The expected reorder follows from order_changes. With b.mp3 and old.mp3 on the player and songs
// a, b, the entry that stays is song 1 and the upload is song 0, giving 1, 0 against 0, 1, so the
// order must be stored. A file that stays without being a song counts as -1 ahead of the uploads,
// which also forces a reorder, while a replaced single song ends as 0 and does not.
TEST(SyncPlanTest, ThePlanSaysWhatStaysGoesAndIsSentAndWhetherItFits) {
  const std::vector<Spec> sixty = numbered(60);
  std::vector<Spec> sixty_one = sixty;
  // One file beyond the 60 that fit, with ample blocks free, so that the file count and not the
  // room is what refuses the plan.
  sixty_one.push_back({"new.mp3", 100, 'n'});
  std::vector<std::string> sixty_names;
  for (const Spec &s : sixty) sixty_names.push_back(s.name);
  const Case cases[] = {
      {"empty player: every song sent in its order",
       {},
       1000,
       {{"a.mp3", 100, 'a'}, {"b.mp3", 2 * B, 'b'}},
       false,
       {},
       {},
       {"a.mp3", "b.mp3"},
       {},
       false,
       true,
       ""},
      {"a song held stays, a file of no song goes, the order is stored",
       {{"b.mp3", 200, 'b'}, {"old.mp3", 50, 'o'}},
       10,
       {{"a.mp3", 100, 'a'}, {"b.mp3", 200, 'b'}},
       false,
       {"b.mp3"},
       {"old.mp3"},
       {"a.mp3"},
       {},
       true,
       true,
       ""},
      {"a replacement: the same name with other bytes is deleted and sent again",
       {{"a.mp3", 100, 'x'}},
       10,
       {{"a.mp3", 100, 'a'}},
       false,
       {},
       {"a.mp3"},
       {"a.mp3"},
       {},
       false,
       true,
       ""},
      {"skips: each with its reason; the player's file of a skipped name stays",
       {{"s.mp3", 3, 's'}},
       10,
       {{"", 100, 'e'},
        {"s.mp3", 3, 's'},
        {"l.m3u", 100, 'p'},
        {"a.mp3", 100, 'a'},
        {"A.MP3", 100, 'A'}},
       false,
       {},
       {},
       {"a.mp3"},
       {": no file name", "s.mp3: too short for the device (4 bytes at least)",
        "l.m3u: a playlist, not a song (name it to sync its songs)", "A.MP3: named twice"},
       true,
       true,
       ""},
      {"full player: the uploads miss blocks",
       {},
       1,
       {{"a.mp3", 3 * B, 'a'}},
       false,
       {},
       {},
       {"a.mp3"},
       {},
       false,
       false,
       "not enough memory on device to upload 'a.mp3' (64 KB"},
      {"full player, the deletes free the room",
       {{"old.mp3", 2 * B, 'o'}},
       0,
       {{"a.mp3", 2 * B, 'a'}},
       false,
       {},
       {"old.mp3"},
       {"a.mp3"},
       {},
       false,
       true,
       ""},
      {"60 entries that are the songs: nothing to do",
       sixty,
       0,
       sixty,
       false,
       sixty_names,
       {},
       {},
       {},
       false,
       true,
       ""},
      {"60 entries and one song more: too many files",
       sixty,
       100,
       sixty_one,
       false,
       sixty_names,
       {},
       {"new.mp3"},
       {},
       false,
       false,
       "Rio cannot handle more than 60 files"},
      {"the player's other files stay when the rule says so",
       {{"old.mp3", 50, 'o'}},
       10,
       {{"a.mp3", 100, 'a'}},
       true,
       {},
       {},
       {"a.mp3"},
       {},
       true,
       true,
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<UploadRow> rows = rows_of(c.songs);
    const CDirBlock dir = plan_test_directory(c.player, c.remaining);
    PlanRules rules;
    rules.keep_others = c.keep_others;
    const SyncPlan p = plan_sync(rows, dir, rules);
    std::vector<std::string> kept, deleted, uploaded, skipped;
    // kept_by runs parallel to songs, so `s` indexes both, while the value in songs is the index
    // into rows.
    for (size_t s = 0; s < p.songs.size(); s++)
      if (p.kept_by[s] >= 0) kept.push_back(rows[p.songs[s]].name());
    // doomed holds directory entry indexes, so this lookup relies on the test directory listing
    // its entries in the order of c.player.
    for (int i : p.doomed) deleted.push_back(c.player[static_cast<size_t>(i)].name);
    long blocks = 0;
    for (const PlanUpload &u : p.sent) {
      uploaded.push_back(rows[u.row].name());
      EXPECT_EQ(u.bytes, rows[u.row].bytes());
      EXPECT_EQ(u.kbps, 0);  // memory goes as it is
      // Summed apart from the plan's own total, to be compared with p.blocks below.
      blocks += u.blocks;
    }
    for (const PlanSkipped &k : p.skipped)
      skipped.push_back(rows[k.row].name() + ": " + plan_skip_text(k.why));
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(deleted, c.deleted);
    EXPECT_EQ(uploaded, c.uploaded);
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_EQ(p.blocks, blocks);
    EXPECT_EQ(p.reorder, c.reorder);
    EXPECT_EQ(p.fits, c.fits);
    // rfind from position 0 can only match at the start, which makes this a prefix test; the
    // plan's text is printed when it fails.
    EXPECT_EQ(p.short_of.rfind(c.short_of, 0), 0u) << p.short_of;
  }
}

// Names are compared folded, so A.mp3 finds the key a.mp3 already taken. The earlier row wins
// whatever the bytes are, and the later one records row 0 as its twin.
TEST(SyncPlanTest, ATwinNamesTheRowThatTookItsName) {
  const std::vector<UploadRow> rows = rows_of({{"a.mp3", 100, 'a'}, {"A.mp3", 100, 'b'}});
  const SyncPlan p = plan_sync(rows, plan_test_directory({}, 10));
  ASSERT_EQ(p.skipped.size(), 1u);
  EXPECT_EQ(p.skipped[0].row, 1u);
  EXPECT_EQ(p.skipped[0].twin, 0);
  EXPECT_EQ(names(rows, p.songs), std::vector<std::string>{"a.mp3"});
}

// A source whose figures are an estimate until measured: `exact` bytes
// then, or a failure with `why` when `exact` is negative.
class Estimated : public UploadSource {
 public:
  Estimated(const char *n, int64_t estimate, int64_t exact) : exact_(exact) {
    name = n;
    size = estimate;
    // The fill has to match the 'e' of the player's c.mp3 in the test below, or entry_holds would
    // not see that song as held. Four head bytes are the least plan_never_stored accepts.
    memset(head, 'e', sizeof head);
    head_bytes = 4;
  }
  int Start(char *, size_t) override { return 1; }
  // Yields no bytes: the cases rest on the name, size and head alone.
  int Read(void *, size_t, char *, size_t) override { return 0; }
  bool Measured() const override { return measured_; }
  // Counts each call, failed ones included. A failure fills `why` and leaves the estimate in place
  // and the source unmeasured; a success replaces the size, so a later plan sees the exact figure.
  int Measure(char *why, size_t n) override {
    measures++;
    if (exact_ < 0) {
      snprintf(why, n, "%s cannot be decoded", name.c_str());
      return 0;
    }
    size = exact_;
    measured_ = true;
    return 1;
  }
  int measures = 0;

 private:
  int64_t exact_;
  bool measured_ = false;
};

// In the second case the estimates of a and b take one block each and just fill the two free ones.
// Once b measures three blocks, the batch needs four and the plan no longer fits.
TEST(SyncPlanTest, OnlyTheChosenAreMeasuredAndAFigureThatMovesIsPlannedAgain) {
  struct Case {
    const char *what;
    int remaining;
    int64_t exact_b;  // the second song's exact size (its estimate: one block)
    bool fits;
    std::vector<std::string> sent;
    int measures_c;  // the third song, already on the player, is never measured
  };
  const Case cases[] = {
      {"the estimates hold", 10, B, true, {"a.mp3", "b.mp3"}, 0},
      {"the exact size passes the room: no plan that fits", 2, 3 * B, false, {"a.mp3", "b.mp3"}, 0},
      {"a song that cannot be measured is taken off", 10, -1, true, {"a.mp3"}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    UploadBatch b{ConvertChoice()};
    const char *n[] = {"a.mp3", "b.mp3", "c.mp3"};
    const int64_t exact[] = {B, c.exact_b, B};
    // Ends up sharing the last source made, c.mp3, so its count can still be read after settle
    // whatever becomes of the row.
    std::shared_ptr<Estimated> third;
    for (int i = 0; i < 3; i++) {
      auto s = std::make_shared<Estimated>(n[i], B, exact[i]);
      UploadRow r;
      r.source = s;
      b.rows.push_back(r);
      third = s;
    }
    // The entry matches the third row in name, estimated size and first bytes, so the plan keeps
    // it and leaves it out of `sent`, the list that settle is given to measure.
    const CDirBlock dir = plan_test_directory({{"c.mp3", B, 'e'}}, c.remaining);
    SyncPlan p;
    std::vector<std::string> failed;
    const bool fits = b.settle(
        [&](bool) {
          // Planned afresh from b.rows at each call, so sizes measured since and rows taken off
          // are taken into account.
          p = plan_sync(b.rows, dir);
          return p.fits;
        },
        [&] {
          // These indexes are valid for b.rows as it stood at the latest plan, so they are
          // collected anew from `p` at each call.
          std::vector<size_t> chosen;
          for (const PlanUpload &u : p.sent) chosen.push_back(u.row);
          return chosen;
        },
        [&](const UploadRow &, const char *why) { failed.push_back(why); });
    EXPECT_EQ(fits, c.fits);
    std::vector<std::string> sent;
    for (const PlanUpload &u : p.sent) sent.push_back(b.rows[u.row].name());
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(third->measures, c.measures_c);
    EXPECT_EQ(failed.size(), c.exact_b < 0 ? 1u : 0u);
    // Exact figures are demanded only of a plan that fits; one that does not may still hold
    // estimates.
    for (const PlanUpload &u : p.sent) EXPECT_TRUE(!fits || b.rows[u.row].source->Measured());
  }
}

}  // namespace
