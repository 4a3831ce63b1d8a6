// A fill's choice of songs, and its plan.
#include "app/fill_plan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "app/upload_names.h"
#include "audio/encode.h"
#include "devicelink/room.h"

namespace {

// The shuffle's numbers: splitmix64, so that a seed gives the same order on
// every build (std::shuffle's use of its engine is the library's own).
uint64_t next_random(uint64_t *state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

std::vector<int> fill_held(const std::vector<UploadRow> &rows, const CDirBlock &dir) {
  const int entries = valid_entries(dir.m_cDirHeader);
  std::unordered_map<std::string, std::vector<int>> by_name;
  for (int i = 0; i < entries; i++) {
    const char *n = dir.m_acDirEntry[i].m_szName;
    by_name[std::string(n, strnlen(n, CRIO_SIZE_NAME))].push_back(i);
  }
  std::vector<int> held(rows.size(), -1);
  std::vector<bool> taken(static_cast<size_t>(entries), false);
  for (size_t r = 0; r < rows.size(); r++) {
    auto it = by_name.find(rows[r].name());
    if (it == by_name.end()) continue;
    for (int i : it->second) {
      if (taken[i] || !entry_holds(dir, i, rows[r])) continue;
      taken[i] = true;
      held[r] = i;
      break;
    }
  }
  return held;
}

std::string fill_album(const UploadRow &r) {
  const size_t slash = r.path.find_last_of("/\\");
  return slash == std::string::npos ? "" : r.path.substr(0, slash);
}

std::vector<std::vector<size_t>> fill_units(const std::vector<UploadRow> &rows,
                                            const FillRules &rules,
                                            const std::vector<bool> &fresh) {
  std::vector<std::vector<size_t>> units;
  if (rules.by == FILL_ALBUM) {
    std::string album;
    for (size_t r = 0; r < rows.size(); r++) {
      const std::string a = fill_album(rows[r]);
      if (units.empty() || a != album) units.emplace_back();
      album = a;
      units.back().push_back(r);
    }
    return units;
  }
  std::vector<size_t> order(rows.size());
  for (size_t r = 0; r < order.size(); r++) order[r] = r;
  uint64_t state = rules.seed;
  for (size_t i = order.size(); i > 1; i--) std::swap(order[i - 1], order[next_random(&state) % i]);
  if (rules.by == FILL_FRESH && fresh.size() == rows.size())
    std::stable_partition(order.begin(), order.end(), [&](size_t r) { return !fresh[r]; });
  for (size_t r : order) units.push_back({r});
  return units;
}

FillPlan plan_fill(const std::vector<UploadRow> &rows, const CDirBlock &dir, const FillRules &rules,
                   const std::vector<bool> &fresh) {
  FillPlan f;
  const std::vector<int> held = fill_held(rows, dir);
  const int entries = valid_entries(dir.m_cDirHeader);
  // The room the songs may take: what is free now, or, from an empty
  // player, all of it (a song that stays then takes its room as one sent).
  long long blocks_free = dir.m_cDirHeader.m_usCount32KBlockRemaining;
  long long entries_free = CRIO_MAX_ENTRY - entries;
  if (rules.replace) {
    for (int i = 0; i < entries; i++) blocks_free += dir.m_acDirEntry[i].m_usCount32KBlock;
    entries_free = CRIO_MAX_ENTRY;
  }
  bool claim0 = block0_free(dir);  // the first upload claims block 0 for the directory
  // The names of the player's files that stay and hold no song: a song of
  // such a name cannot go beside it.
  UploadNames others;
  if (!rules.replace) {
    std::vector<bool> holds(static_cast<size_t>(entries), false);
    for (int e : held)
      if (e >= 0) holds[e] = true;
    for (int i = 0; i < entries; i++) {
      const char *n = dir.m_acDirEntry[i].m_szName;
      if (!holds[i]) others.take(std::string(n, strnlen(n, CRIO_SIZE_NAME)));
    }
  }
  std::vector<size_t> taken_at;  // where each unit taken begins in `chosen`
  for (const std::vector<size_t> &unit : fill_units(rows, rules, fresh)) {
    std::vector<size_t> take;
    long long need = 0, new_entries = 0;
    bool sends = false;
    for (size_t r : unit) {
      const int never = plan_never_stored(rows[r]);
      if (never >= 0) {
        f.left.push_back({{r}, FILL_NEVER, never, 0});
        continue;
      }
      if (held[r] < 0 && others.taken(rows[r].name())) {
        f.left.push_back({{r}, FILL_NAME_TAKEN, -1, 0});
        continue;
      }
      take.push_back(r);
      if (held[r] >= 0 && !rules.replace) continue;
      need += rows[r].blocks();
      new_entries++;
      sends = sends || held[r] < 0;
    }
    if (take.empty()) continue;
    if (claim0 && sends) need++;
    if (new_entries > entries_free) {
      f.left.push_back({take, FILL_NO_ENTRY, -1, 0});
    } else if (need > blocks_free) {
      f.left.push_back({take, FILL_NO_ROOM, -1, static_cast<long>(need - blocks_free)});
    } else {
      blocks_free -= need;
      entries_free -= new_entries;
      claim0 = claim0 && !sends;
      taken_at.push_back(f.chosen.size());
      f.chosen.insert(f.chosen.end(), take.begin(), take.end());
    }
  }
  // The plan of what was taken; where the room rule of the uploads (file
  // after file) finds less than the count above, the last album or song
  // taken goes back out until it fits.
  for (;;) {
    std::vector<UploadRow> picked;
    picked.reserve(f.chosen.size());
    for (size_t r : f.chosen) picked.push_back(rows[r]);
    f.plan = plan_sync(picked, dir, PlanRules{!rules.replace, {}});
    if (f.plan.fits || taken_at.empty()) break;
    const size_t from = taken_at.back();
    taken_at.pop_back();
    f.left.push_back(
        {std::vector<size_t>(f.chosen.begin() + static_cast<std::ptrdiff_t>(from), f.chosen.end()),
         FILL_NO_ROOM, -1, 0});
    f.chosen.resize(from);
  }
  return f;
}

std::vector<int> fill_each_rates(size_t songs, int start, long long free_blocks,
                                 const std::function<long long(size_t, int)> &blocks_at) {
  int first = 0;
  while (first + 1 < mp3_rate_count && mp3_rates[first] < start) first++;
  std::vector<int> step(songs, first);
  std::vector<bool> stuck(songs, false);
  for (;;) {
    size_t low = songs;
    for (size_t k = 0; k < songs; k++)
      if (!stuck[k] && step[k] + 1 < mp3_rate_count && (low == songs || step[k] < step[low]))
        low = k;
    if (low == songs) break;
    const long long more =
        blocks_at(low, mp3_rates[step[low] + 1]) - blocks_at(low, mp3_rates[step[low]]);
    if (more > free_blocks) {
      stuck[low] = true;
      continue;
    }
    free_blocks -= more;
    step[low]++;
  }
  std::vector<int> rates;
  for (int s : step) rates.push_back(mp3_rates[s]);
  return rates;
}

std::string fill_left_text(const FillOut &o) {
  char s[160];
  switch (o.why) {
    case FILL_NEVER:
      return plan_skip_text(o.skip);
    case FILL_NAME_TAKEN:
      return "another file of its name is on the player (--replace replaces it)";
    case FILL_NO_ENTRY:
      snprintf(s, sizeof s, "no entry left (the player holds %d files at most)", CRIO_MAX_ENTRY);
      return s;
    default:
      if (o.missing <= 0) return "does not fit";
      snprintf(s, sizeof s, "does not fit (%ld KB missing)",
               o.missing * (CRIO_SIZE_32KBLOCK / 1024));
      return s;
  }
}
