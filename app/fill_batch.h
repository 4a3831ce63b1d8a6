// A fill of an upload batch, as the fill command and F2 on the screen make
// it: the library's rows (named already, in album order) planned by a rule
// (app/fill_plan.h) at the batch's rate, the songs it sends measured
// exactly so that the plan's bytes are the bytes sent, and the plan's
// figures.
#pragma once

#include <functional>
#include <string>
#include <unordered_set>

#include "app/fill_plan.h"
#include "app/upload_batch.h"
#include "devicelink/crio.h"

/// Told of a row that cannot be measured (`why`); the row is taken off the batch.
using FillFailed = std::function<void(const UploadRow &, const char *why)>;

/// The DOS paths of the batch's rows that the player's last three fills
/// sent, by its record.
std::unordered_set<std::string> fill_fresh_paths(const UploadBatch &b);
/// The fill of the batch's rows on the player of `dir` by `rules`: with
/// fit, at the highest rate at which nothing is left out but what the
/// player can never store (never under min-bitrate); with `each`, each
/// converted song then raised from that rate while the room allows. A song
/// of the name of a player file that is that file stays (at the rate it
/// was sent at).
FillPlan settle_fill(UploadBatch *b, const CDirBlock &dir, const FillRules &rules, bool each,
                     const FillFailed &failed);

/// What a fill's plan puts on the player.
struct FillTotals {
  size_t songs = 0;
  long long ms = 0, bytes = 0;
};
FillTotals fill_totals(const UploadBatch &b, const FillPlan &f);
/// The blocks the player has free once plan `p` is applied.
long long fill_free_blocks(const CDirBlock &dir, const SyncPlan &p);
/// The same in KB.
long long fill_free_kb(const CDirBlock &dir, const SyncPlan &p);
/// A play time as "3:07", "1:02:05".
std::string fill_play_time(long long ms);
/// The plan's total line: "total 12 songs, 37:02, 31234567 bytes (12 to
/// send), 480 KB left free".
std::string fill_total_line(const UploadBatch &b, const FillPlan &f, const CDirBlock &dir);
