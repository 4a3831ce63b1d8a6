// A fill: which songs of a library go on the player, chosen by a rule, as a
// pure function of the batch's rows (the library, named already, in album
// order) and the player's directory. The rule orders the songs (whole albums
// in the order of their folders, or a seeded shuffle, or a shuffle with the
// songs of the player's last fills last), then takes each album or song in
// that order while the player has room for it, passing over one that does
// not fit for the next that does. The songs taken are then planned as sync
// plans them (app/sync_plan.h): what stays, what is deleted (--replace:
// every other file), what is sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/sync_plan.h"
#include "app/upload_batch.h"
#include "devicelink/crio.h"

struct FillRules {
  int by = FILL_ALBUM;   // FillRule
  uint64_t seed = 1;     // the shuffle's
  bool replace = false;  // the plan starts from an empty player (its songs chosen stay)
};

/// Why a fill leaves songs out.
enum FillLeft {
  FILL_NO_ROOM,     // not enough memory left for them
  FILL_NO_ENTRY,    // the player's 60 entries are taken
  FILL_NEVER,       // the player can never store the song (its PlanSkip in `skip`)
  FILL_NAME_TAKEN,  // a player file that stays (no song of the fill) has its name
};

/// An album or a song left out.
struct FillOut {
  std::vector<size_t> rows;  // its rows, in album order
  int why;                   // FillLeft
  int skip = -1;             // FILL_NEVER: the PlanSkip
  long missing = 0;          // FILL_NO_ROOM: the blocks it lacks
};

struct FillPlan {
  std::vector<size_t> chosen;  // the rows taken, in upload order (indices of the library)
  std::vector<FillOut> left;   // what was left out, in the rule's order
  // The sync plan of the chosen rows (its row numbers index `chosen`, not
  // the library): chosen[plan.sent[k].row] is the library's row.
  SyncPlan plan;
};

/// Per row, the entry of `dir` that holds it already (entry_holds; each
/// entry for one row, the first that matches), else -1.
std::vector<int> fill_held(const std::vector<UploadRow> &rows, const CDirBlock &dir);
/// The folder of a row: its DOS path up to the last separator, the album.
std::string fill_album(const UploadRow &r);
/// The order in which `rule` offers the rows: album order as the rows stand,
/// or shuffled by `seed` (each row a unit), with FILL_FRESH the rows
/// `fresh` marks after the others. Each unit is a list of row numbers.
std::vector<std::vector<size_t>> fill_units(const std::vector<UploadRow> &rows,
                                            const FillRules &rules, const std::vector<bool> &fresh);
/// The fill of `rows` on a player of directory `dir` by `rules`; `fresh`
/// (empty, or one per row) marks the songs of the player's last fills.
FillPlan plan_fill(const std::vector<UploadRow> &rows, const CDirBlock &dir, const FillRules &rules,
                   const std::vector<bool> &fresh = {});
/// Per-song rates: each of `songs` (the songs a plan sends that convert,
/// in its order) starts at `start`, then, while `free_blocks` allow, the
/// song of the lowest rate (the first of them) goes up to the next of the
/// standard rates, until none can; `blocks_at(k, kbps)` is song k's blocks
/// at a rate. Their rates, one a song.
std::vector<int> fill_each_rates(size_t songs, int start, long long free_blocks,
                                 const std::function<long long(size_t, int)> &blocks_at);
/// The words of a reason ("does not fit (928 KB missing)").
std::string fill_left_text(const FillOut &o);
