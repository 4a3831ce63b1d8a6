// The plan of an upload batch, and its apply.
#include "app/sync_plan.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "app/transfer.h"
#include "app/upload_names.h"
#include "devicelink/names.h"
#include "devicelink/room.h"
#include "platform/process.h"
#include "session/devlist.h"
#include "session/playlist.h"
#include "session/session.h"

namespace {

// Entry `i`'s name as a string (the field need not end in a NUL).
std::string entry_name(const CDirBlock &dir, int i) {
  const char *n = dir.m_acDirEntry[i].m_szName;
  return std::string(n, strnlen(n, CRIO_SIZE_NAME));
}

// Marks in `keep` the entries the songs keep (each song the first entry that
// holds it) and in `kept_by` the entry of each song.
void match_kept(const std::vector<UploadRow> &rows, const CDirBlock &dir, int entries, SyncPlan *p,
                std::vector<bool> *keep) {
  std::vector<bool> &k = *keep;
  p->kept_by.assign(p->songs.size(), -1);
  for (size_t s = 0; s < p->songs.size(); s++) {
    for (int i = 0; i < entries && p->kept_by[s] < 0; i++) {
      if (k[i] || !entry_holds(dir, i, rows[p->songs[s]])) continue;
      k[i] = true;
      p->kept_by[s] = i;
    }
  }
  // A delete takes the first entry of its name: a kept file sharing its name
  // with one to delete is sent again instead (only a damaged directory has two).
  for (int i = 0; i < entries; i++) {
    if (k[i]) continue;
    for (int j = 0; j < i; j++) {
      if (!k[j] || entry_name(dir, j) != entry_name(dir, i)) continue;
      k[j] = false;
      for (int &e : p->kept_by)
        if (e == j) e = -1;
    }
  }
}

// true when entry `i` bears the name of a row the player can never store:
// it stays, as the PC's copy cannot take its place.
bool named_as_skipped(const std::vector<UploadRow> &rows, const CDirBlock &dir, const SyncPlan &p,
                      int i) {
  for (const PlanSkipped &k : p.skipped)
    if (k.why != SKIP_NAMED_TWICE && entry_name(dir, i) == rows[k.row].name()) return true;
  return false;
}

// Whether the play order changes: the entries that stay in their present
// order (each a song, or -1 for a file that is none), then the uploads in
// the songs' order, against the songs in their order, then the others.
bool order_changes(const SyncPlan &p, const std::vector<bool> &stays, int entries) {
  std::vector<long> after;
  for (int i = 0; i < entries; i++) {
    if (!stays[i]) continue;
    long song = -1;
    for (size_t s = 0; s < p.songs.size(); s++)
      if (p.kept_by[s] == i) song = static_cast<long>(s);
    after.push_back(song);
  }
  for (size_t s = 0; s < p.songs.size(); s++)
    if (p.kept_by[s] < 0) after.push_back(static_cast<long>(s));
  for (size_t k = 0; k < after.size(); k++)
    if (after[k] != (k < p.songs.size() ? static_cast<long>(k) : -1)) return true;
  return false;
}

// Whether the plan's uploads fit once its deletes are done; else what is missing.
void check_fit(const std::vector<UploadRow> &rows, const CDirBlock &dir, SyncPlan *p) {
  std::vector<BatchItem> items;
  for (const PlanUpload &u : p->sent) items.push_back({rows[u.row].name().c_str(), u.bytes, -1});
  char why[512] = "";
  p->fits = batch_fits_in(dir, items.data(), static_cast<int>(items.size()),
                          static_cast<int>(p->doomed.size()), p->freed, why, sizeof why) != 0;
  p->short_of = p->fits ? "" : why;
  batch_verdict_in(dir, items.data(), static_cast<int>(items.size()),
                   static_cast<int>(p->doomed.size()), p->freed, &p->room);
}

}  // namespace

bool entry_holds(const CDirBlock &dir, int i, const UploadRow &r) {
  const CDirEntry &e = dir.m_acDirEntry[i];
  if (entry_name(dir, i) != r.name() || static_cast<uint32_t>(e.m_lSize) != r.bytes()) return false;
  for (int k = 0; k < 4; k++)
    if (e.m_aucProperty[k] != r.source->head[3 - k]) return false;
  // A song that goes as it is keeps its size and first bytes at any gain:
  // its copy is told by its first frame's gain fields, where they are known.
  if (r.sent_gains_n == 0) return true;
  unsigned char gains[4];
  const int n = copy_first_gains(dir, i, gains, r.read_copy);
  return n < 0 || (n == r.sent_gains_n && memcmp(gains, r.sent_gains, static_cast<size_t>(n)) == 0);
}

int plan_never_stored(const UploadRow &r) {
  if (r.name().empty()) return SKIP_NO_NAME;
  // The entry's property bytes are the file's first four.
  if (r.source->head_bytes < 4) return SKIP_TOO_SHORT;
  // A folder's playlist is no song; named itself, it stands for its songs.
  if (is_playlist(r.name().c_str())) return SKIP_PLAYLIST;
  return -1;
}

const char *plan_skip_text(int why) {
  switch (why) {
    case SKIP_NO_NAME:
      return "no file name";
    case SKIP_TOO_SHORT:
      return "too short for the device (4 bytes at least)";
    case SKIP_PLAYLIST:
      return "a playlist, not a song (name it to sync its songs)";
    default:
      return "named twice";
  }
}

void plan_songs(const std::vector<UploadRow> &rows, SyncPlan *p) {
  p->songs.clear();
  p->skipped.clear();
  std::unordered_map<std::string, size_t> named;  // each name's song, as names_alike compares
  for (size_t r = 0; r < rows.size(); r++) {
    const int why = plan_never_stored(rows[r]);
    if (why >= 0) {
      p->skipped.push_back({r, why, -1});
      continue;
    }
    // The player never gets two entries of one name.
    auto [at, first] = named.emplace(name_folded(rows[r].name()), r);
    if (first)
      p->songs.push_back(r);
    else
      p->skipped.push_back({r, SKIP_NAMED_TWICE, static_cast<int>(at->second)});
  }
}

void plan_changes(const std::vector<UploadRow> &rows, const CDirBlock &dir, const PlanRules &r,
                  SyncPlan *p) {
  const int entries = valid_entries(dir.m_cDirHeader);
  std::vector<bool> keep(static_cast<size_t>(entries), false);
  p->doomed.clear();
  p->sent.clear();
  p->freed = p->blocks = 0;
  match_kept(rows, dir, entries, p, &keep);
  std::vector<bool> stays = keep;
  for (int i = 0; i < entries; i++) {
    if (keep[i] || r.keep_others || named_as_skipped(rows, dir, *p, i) ||
        std::any_of(r.keep_names.begin(), r.keep_names.end(), [&](const std::string &n) {
          return names_alike(entry_name(dir, i).c_str(), n.c_str());
        })) {
      stays[i] = true;
      continue;
    }
    p->doomed.push_back(i);
    p->freed += dir.m_acDirEntry[i].m_usCount32KBlock;
  }
  for (size_t s = 0; s < p->songs.size(); s++) {
    if (p->kept_by[s] >= 0) continue;
    const UploadRow &row = rows[p->songs[s]];
    p->sent.push_back({p->songs[s], row.source->ConvertsAt(), row.bytes(), row.blocks()});
    p->blocks += row.blocks();
  }
  p->reorder = order_changes(*p, stays, entries);
  check_fit(rows, dir, p);
}

SyncPlan plan_sync(const std::vector<UploadRow> &rows, const CDirBlock &dir, const PlanRules &r) {
  SyncPlan p;
  plan_songs(rows, &p);
  plan_changes(rows, dir, r, &p);
  return p;
}

bool play_order(const std::vector<std::string> &names, std::vector<int> *order,
                std::vector<std::string> *unplaced) {
  const int rows = dev_rows();
  std::vector<bool> taken(static_cast<size_t>(rows), false);
  order->clear();
  for (const std::string &n : names) {
    // A name the player holds twice (a foreign directory) may be named twice.
    int row = -1;
    for (int i = 0; i < rows && row < 0; i++)
      if (!taken[i] && strcmp(name[i], n.c_str()) == 0) row = i;
    if (row >= 0) {
      taken[row] = true;
      order->push_back(row);
    } else {
      unplaced->push_back(n);
    }
  }
  for (int i = 0; i < rows; i++)
    if (!taken[i]) order->push_back(i);
  for (int i = 0; i < rows; i++)
    if ((*order)[i] != i) return true;
  return false;
}

namespace {

// Stores the songs' order when the player's files stand otherwise (the
// device list as the link object's directory now holds it); a store is
// counted in `d`. true when the order is stored or was already so.
bool store_order(const UploadBatch &b, const SyncPlan &p, const ApplyHooks &h, ApplyDone *d) {
  // A song whose upload failed has been said; the order leaves it out.
  std::vector<std::string> names, unplaced;
  for (size_t s : p.songs) {
    const std::string &n = b.rows[s].name();
    if (std::find(d->failed.begin(), d->failed.end(), n) == d->failed.end()) names.push_back(n);
  }
  std::vector<int> order;
  const bool differs = play_order(names, &order, &unplaced);
  for (const std::string &n : unplaced) h.unplaced(n);
  if (!differs) return true;
  if (!WUBO_order_files(order.data(), static_cast<int>(order.size()))) {
    h.report();
    return false;
  }
  d->stores++;
  return true;
}

// Deletes the files to go and stores that before any freed block is written
// again; with nothing to upload, the order's one store carries the deletes
// too. true to go on with the uploads.
bool apply_deletes(const UploadBatch &b, const SyncPlan &p, const ApplyHooks &h, ApplyDone *d) {
  if (p.doomed.empty()) return true;
  std::vector<std::string> gone;
  for (int i : p.doomed) {
    char file[sizeof name[0]];
    snprintf(file, sizeof file, "%s", name[i]);
    if (WUBO_delete_file(file, 0))
      gone.push_back(file);
    else
      h.report();
  }
  fill_device_list();  // the rows as the directory now holds them
  if (p.sent.empty() && p.reorder) {
    if (!store_order(b, p, h, d)) return false;
  } else if (!WUBO_store_dir()) {
    h.store_failed();
    return false;
  } else {
    d->stores++;
  }
  for (const std::string &n : gone) h.done("deleted %s", n);
  return true;
}

// Uploads the songs the player lacks, each stored as it is done.
void apply_uploads(UploadBatch &b, const SyncPlan &p, const ApplyHooks &h, ApplyDone *d) {
  if (h.progress_start) h.progress_start(p.blocks);
  for (size_t k = 0; k < p.sent.size(); k++) {
    const UploadRow &row = b.rows[p.sent[k].row];
    if (h.stopped(row.name())) break;
    if (h.progress_file) h.progress_file(row.name());
    const int rc = b.send(p.sent[k].row, k + 1 < p.sent.size(), h.report);
    if (rc < 0 || b.conversions().stopped()) break;
    if (rc > 0) {
      h.done("uploaded %s", row.name());
      d->uploaded++;
      d->blocks += p.sent[k].blocks;
      d->stores++;
    } else {
      d->failed.push_back(row.name());
    }
  }
  if (h.progress_end) h.progress_end();
}

}  // namespace

int apply_plan(UploadBatch &b, const SyncPlan &p, const ApplyHooks &h, ApplyDone *d) {
  std::vector<size_t> sent;
  for (const PlanUpload &u : p.sent) sent.push_back(u.row);
  b.start(sent);
  if (!apply_deletes(b, p, h, d)) return 0;
  if (!p.sent.empty()) {
    apply_uploads(b, p, h, d);
    if (g_signal_pending) return 0;
    if (!WUBO_list_rio()) {
      h.report();
      return 0;
    }
    store_order(b, p, h, d);
  } else if (p.doomed.empty()) {
    store_order(b, p, h, d);
  }
  return 1;
}
