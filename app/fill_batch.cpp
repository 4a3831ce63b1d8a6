// A fill of an upload batch: its plan settled at the rate chosen, and its figures.
#include "app/fill_batch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/settings.h"
#include "app/upload_names.h"
#include "audio/encode.h"
#include "devicelink/room.h"
#include "platform/dos.h"
#include "session/record.h"

namespace {

// The fills of the player's record whose songs a fresh fill takes last.
constexpr size_t FRESH_FILLS = 3;

// A song of the name of a player file may be that file. It is measured (a
// converted one then has the first bytes of its copy in the cache), and a
// converted song the player holds at some rate (a fill at another rate sent
// it) keeps that rate, so that it is found and stays as it is.
void find_songs_held(UploadBatch *b, const CDirBlock &dir, const FillRules &rules,
                     const FillFailed &failed) {
  UploadNames on_player;
  const int entries = valid_entries(dir.m_cDirHeader);
  for (int i = 0; i < entries; i++) {
    const char *n = dir.m_acDirEntry[i].m_szName;
    on_player.take(std::string(n, strnlen(n, CRIO_SIZE_NAME)));
  }
  std::vector<size_t> maybe;
  for (size_t i = 0; i < b->rows.size(); i++)
    if (!b->rows[i].source->Measured() && on_player.taken(b->rows[i].name())) maybe.push_back(i);
  b->measure(maybe, failed);
  for (const UploadRow &r : b->rows) {
    if (r.source->ConvertsAt() <= 0 || !r.source->Measured() || !on_player.taken(r.name()))
      continue;
    int found = 0;
    for (int k = 0; k < mp3_rate_count && !found; k++) {
      r.source->ConvertAt(mp3_rates[k]);
      for (int e = 0; e < entries && !found; e++)
        if (entry_holds(dir, e, r)) found = mp3_rates[k];
    }
    r.source->ConvertAt(found);
  }
  // A song whose player name a file that stays holds (a file that is not
  // this song) goes under the name rule's next free name, as a twin of the
  // batch does: the player's files keep theirs, and no song is left out for
  // its name. With --replace every file may go, so the names stay.
  if (rules.replace) return;
  const std::vector<int> held = fill_held(b->rows, dir);
  std::vector<size_t> beside;
  for (size_t i = 0; i < b->rows.size(); i++)
    if (held[i] < 0 && on_player.taken(b->rows[i].name())) beside.push_back(i);
  if (beside.empty()) return;
  UploadNames all = on_player;
  for (const UploadRow &r : b->rows) all.take(r.name());
  for (size_t i : beside) {
    UploadRow &r = b->rows[i];
    if (r.wanted.empty()) r.wanted = r.name();
    r.source->name = all.give(r.wanted);
  }
}

// --bitrate each: the songs of plan `f` that convert, each raised from the
// fit's rate while the room it leaves allows, the lowest first.
void give_each_rate(UploadBatch *b, const FillPlan &f, const CDirBlock &dir) {
  std::vector<UploadSource *> songs;
  for (const PlanUpload &u : f.plan.sent) {
    UploadSource *s = b->rows[f.chosen[u.row]].source.get();
    if (s->ConvertsAt() > 0) songs.push_back(s);
  }
  const std::vector<int> rates = fill_each_rates(
      songs.size(), b->rate(), fill_free_blocks(dir, f.plan), [&](size_t k, int kbps) {
        songs[k]->ConvertAt(kbps);
        return blocks_for(songs[k]->size);
      });
  for (size_t k = 0; k < songs.size(); k++) songs[k]->ConvertAt(rates[k]);
  b->keep_rates();
}

}  // namespace

std::unordered_set<std::string> fill_fresh_paths(const UploadBatch &b) {
  // The record keeps each song's host path.
  const std::vector<RecordEntry> &all = record_entries();
  std::vector<std::string> fills;  // the newest last
  for (const RecordEntry &e : all) {
    if (e.fill.empty()) continue;
    auto at = std::find(fills.begin(), fills.end(), e.fill);
    if (at != fills.end()) fills.erase(at);
    fills.push_back(e.fill);
  }
  if (fills.size() > FRESH_FILLS)
    fills.erase(fills.begin(), fills.end() - static_cast<std::ptrdiff_t>(FRESH_FILLS));
  std::unordered_set<std::string> sources;
  for (const RecordEntry &e : all)
    if (std::find(fills.begin(), fills.end(), e.fill) != fills.end()) sources.insert(e.source);
  std::unordered_set<std::string> paths;
  if (sources.empty()) return paths;
  for (const UploadRow &r : b.rows) {
    std::string host;
    if (dos::host_path(r.path.c_str(), &host) == 0 && sources.count(host)) paths.insert(r.path);
  }
  return paths;
}

FillPlan settle_fill(UploadBatch *b, const CDirBlock &dir, const FillRules &rules, bool each,
                     const FillFailed &failed) {
  const std::unordered_set<std::string> fresh_set =
      rules.by == FILL_FRESH ? fill_fresh_paths(*b) : std::unordered_set<std::string>();
  const int min_rate = setting(SETTING_MIN_BITRATE);
  b->set_level();  // a levelled copy is told by its level's marks
  find_songs_held(b, dir, rules, failed);
  FillPlan f;
  auto plan = [&](bool) {
    std::vector<bool> fresh;
    for (const UploadRow &r : b->rows) fresh.push_back(fresh_set.count(r.path) > 0);
    f = plan_fill(b->rows, dir, rules, fresh);
    // With fit: the highest rate at which no song is left out but those
    // the player can never store, and never under the lowest rate allowed
    // (a song the player holds keeps the rate it was sent at:
    // find_songs_held).
    for (const FillOut &l : f.left)
      if (l.why != FILL_NEVER && b->choice().fit && b->rate() > min_rate) return false;
    return true;
  };
  auto sent = [&] {
    std::vector<size_t> rows;
    for (const PlanUpload &u : f.plan.sent) rows.push_back(f.chosen[u.row]);
    return rows;
  };
  b->settle(plan, sent, failed);
  if (each) {
    // The songs sent are measured: their figures at each rate are exact.
    give_each_rate(b, f, dir);
    b->settle(plan, sent, failed);
  }
  return f;
}

FillTotals fill_totals(const UploadBatch &b, const FillPlan &f) {
  FillTotals t;
  for (size_t s : f.plan.songs) {
    const UploadRow &r = b.rows[f.chosen[s]];
    t.songs++;
    t.ms += r.source->ms > 0 ? r.source->ms : 0;
    t.bytes += r.bytes();
  }
  return t;
}

long long fill_free_blocks(const CDirBlock &dir, const SyncPlan &p) {
  long long blocks = dir.m_cDirHeader.m_usCount32KBlockRemaining + p.freed - p.blocks;
  if (!p.sent.empty() && block0_free(dir)) blocks--;
  return blocks < 0 ? 0 : blocks;
}

long long fill_free_kb(const CDirBlock &dir, const SyncPlan &p) {
  return fill_free_blocks(dir, p) * (CRIO_SIZE_32KBLOCK / 1024);
}

std::string fill_play_time(long long ms) {
  char s[32];
  const long long t = ms < 0 ? 0 : (ms + 500) / 1000;
  if (t >= 3600)
    snprintf(s, sizeof s, "%lld:%02lld:%02lld", t / 3600, t / 60 % 60, t % 60);
  else
    snprintf(s, sizeof s, "%lld:%02lld", t / 60, t % 60);
  return s;
}

std::string fill_total_line(const UploadBatch &b, const FillPlan &f, const CDirBlock &dir) {
  const FillTotals t = fill_totals(b, f);
  char line[160];
  snprintf(line, sizeof line, "total %zu songs, %s, %lld bytes (%zu to send), %lld KB left free",
           t.songs, fill_play_time(t.ms).c_str(), t.bytes, f.plan.sent.size(),
           fill_free_kb(dir, f.plan));
  return line;
}
