// sync: makes the player hold exactly the songs named, in their order, with
// the fewest transfers. A player file whose name, size and property bytes
// match a song is kept; the others are deleted (one store, before any of
// their blocks is used again); the missing songs are uploaded, each stored as
// it is done; then the order is stored. Every store leaves a sound directory,
// so a sync cut part-way is finished by the next one.
//
// The sync is planned whole before anything changes: the songs gathered
// (each player name once), those the player can never store set aside with
// their reason, the player's files matched, and the fit checked. The dry run
// prints that plan; the run prints the same plan and applies it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli_commands.h"
#include "app/cli_progress.h"
#include "app/convert_up.h"
#include "app/transfer.h"
#include "devicelink/crio.h"
#include "devicelink/source.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/process.h"
#include "session/devlist.h"
#include "session/playlist.h"
#include "session/record.h"
#include "session/session.h"

namespace {

// A song the player can never store, and why.
struct Skipped {
  CliSong song;
  const char *why;
};

// What one sync is to do, decided before anything changes.
struct SyncPlan {
  std::vector<CliSong> songs;      // the songs to hold, in their order, each name once
  std::vector<Skipped> skipped;    // songs the player can never store
  std::vector<std::string> other;  // what folders hold but do not upload, and why
  std::vector<int> kept_by;        // per song: the device row that holds it, else -1
  std::vector<int> doomed;         // device rows to delete, in row order
  std::vector<size_t> sent;        // songs to upload, in their order
  long freed = 0;                  // blocks the deletes free
  long blocks = 0;                 // blocks the uploads send
  bool reorder = false;            // the order then differs from the songs'
};

// What the run did, for its summary.
struct SyncDone {
  size_t uploaded = 0;
  long blocks = 0;                  // blocks of the files stored
  int stores = 0;                   // directory stores
  std::vector<std::string> failed;  // songs whose upload failed (said already)
};

// 1 when the player's file in row `i` holds song `s`: name, size, property bytes.
bool entry_matches(int i, const CliSong &s) {
  return strcmp(name[i], s.name.c_str()) == 0 && static_cast<long long>(size[i]) == s.bytes &&
         memcmp(props[i], s.property, 4) == 0;
}

void action(const char *what, const std::string &n) {
  printf("%s %s\n", what, cp437_to_utf8(n.c_str()).c_str());
  fflush(stdout);
}

// Why the player can never store song `s`, whatever it holds; null when it can.
const char *never_stored(const CliSong &s) {
  if (s.name.empty()) return "no file name";
  // The entry's property bytes are the file's first four.
  if (!s.source || s.source->head_bytes < 4) return "too short for the device (4 bytes at least)";
  // A folder's playlist is no song; named itself, it stands for its songs.
  if (is_playlist(s.name.c_str())) return "a playlist, not a song (name it to sync its songs)";
  return nullptr;
}

// Prints the files left out: a folder's files that are no music, then the
// songs the player can never store, each with the reason.
void print_skipped(const SyncPlan &p) {
  for (const std::string &o : p.other) printf("skip %s\n", o.c_str());
  for (const Skipped &k : p.skipped) action("skip", k.song.name + ": " + k.why);
  fflush(stdout);
}

// The sync's options: -1 to go on (`*dry` set for --dry-run, `*recursive`
// for --recursive), else the status to end with.
int sync_options(int argc, char **argv, bool *dry, bool *recursive) {
  static const option opts[] = {{"dry-run", no_argument, nullptr, 'n'},
                                {"verify", no_argument, nullptr, 'v'},
                                {"as-is", no_argument, nullptr, 'A'},
                                {"keep-tags", no_argument, nullptr, 'K'},
                                {"bitrate", required_argument, nullptr, OPT_BITRATE},
                                {"no-convert", no_argument, nullptr, OPT_NO_CONVERT},
                                {"recursive", no_argument, nullptr, 'r'},
                                {"help", no_argument, nullptr, 'h'},
                                {nullptr, 0, nullptr, 0}};
  int status = CLI_OK;
  g_cli_music = CliMusic();
  for (int c; (c = cli_next_option(argc, argv, ":nrh", opts, &status)) != -1;) {
    if (c == -2) return status;
    if (c == 'n') *dry = true;
    if (c == 'r') *recursive = true;
    if (c == 'v') WUBO_verify_writes(1);
    if (c == 'A') g_cli_music.as_is = true;
    if (c == 'K') g_cli_music.keep_tags = true;
    if ((status = cli_convert_option(c, optarg)) != CLI_OK) return status;
  }
  if (optind >= argc) return cli_usage("no DIR or PLAYLIST given");
  return -1;
}

// Gathers the songs the arguments name into the plan, the ones the player
// can never store set aside. CLI_OK, or CLI_FAILED with the reason said when
// nothing may change.
int gather(int argc, char **argv, bool recursive, SyncPlan *p) {
  std::vector<CliSong> listed;
  CliFolders folders;
  folders.recursive = recursive;
  folders.left_out = &p->other;
  for (int i = optind; i < argc; i++) cli_add_songs(argv[i], folders, &listed);
  // A song that cannot be read now (a typo, a disk not mounted) must not
  // cost the player its copy: nothing changes until every one can be.
  if (g_cli_failed) {
    cli_say("nothing changed: each song named must be readable");
    return CLI_FAILED;
  }
  // The player never gets two entries of one name: the songs' names are
  // made unique, clear of the files set aside (which stay).
  std::vector<CliSong> stored;
  UploadNames names;
  for (const CliSong &s : listed) {
    if (const char *why = never_stored(s)) {
      p->skipped.push_back({s, why});
      names.take(s.name);
    } else {
      stored.push_back(s);
    }
  }
  p->songs = cli_name_batch(stored, &names);
  // An empty folder (a disk not mounted, a playlist emptied) would delete
  // every file on the player: that is rm --all's job, asked for by name.
  if (p->songs.empty() && dev_rows() > 0) {
    print_skipped(*p);
    cli_say("nothing changed: no song named (rm --all empties the player)");
    return CLI_FAILED;
  }
  return CLI_OK;
}

// Marks in `keep` the player files the songs keep (each song the first file
// that holds it) and in `kept_by` the row of each song.
void match_kept(SyncPlan *p, std::vector<bool> *keep) {
  const int rows = dev_rows();
  std::vector<bool> &k = *keep;
  p->kept_by.assign(p->songs.size(), -1);
  for (size_t s = 0; s < p->songs.size(); s++) {
    for (int i = 0; i < rows && p->kept_by[s] < 0; i++) {
      if (k[i] || !entry_matches(i, p->songs[s])) continue;
      k[i] = true;
      p->kept_by[s] = i;
    }
  }
  // A delete takes the first entry of its name: a kept file sharing its name
  // with one to delete is sent again instead (only a damaged directory has two).
  for (int i = 0; i < rows; i++) {
    if (k[i]) continue;
    for (int j = 0; j < i; j++) {
      if (!k[j] || strcmp(name[j], name[i]) != 0) continue;
      k[j] = false;
      for (int &r : p->kept_by)
        if (r == j) r = -1;
    }
  }
}

// true when the player's file in row `i` bears the name of a song set aside:
// it stays, as the PC's copy cannot take its place.
bool named_as_skipped(const SyncPlan &p, int i) {
  for (const Skipped &k : p.skipped)
    if (strcmp(name[i], k.song.name.c_str()) == 0) return true;
  return false;
}

// Plans the deletes, the uploads and whether the order changes.
void plan_changes(SyncPlan *p) {
  const int rows = dev_rows();
  std::vector<bool> keep(static_cast<size_t>(rows), false);
  match_kept(p, &keep);
  for (int i = 0; i < rows; i++) {
    if (keep[i] || named_as_skipped(*p, i)) continue;
    p->doomed.push_back(i);
    p->freed += static_cast<long>(size_align[i]);
  }
  for (size_t s = 0; s < p->songs.size(); s++) {
    if (p->kept_by[s] >= 0) continue;
    p->sent.push_back(s);
    p->blocks += blocks_of(p->songs[s].bytes);
  }
  // The files after the deletes and uploads: the rows that stay in their
  // present order (each a song, or -1 for a file that is none), then the
  // uploads in the songs' order. The order is stored unless that is already
  // the songs in their order, then the others.
  std::vector<long> after;
  for (int i = 0; i < rows; i++) {
    if (!keep[i] && !named_as_skipped(*p, i)) continue;
    long song = -1;
    for (size_t s = 0; s < p->songs.size(); s++)
      if (p->kept_by[s] == i) song = static_cast<long>(s);
    after.push_back(song);
  }
  for (size_t s : p->sent) after.push_back(static_cast<long>(s));
  for (size_t k = 0; k < after.size(); k++)
    p->reorder = p->reorder || after[k] != (k < p->songs.size() ? static_cast<long>(k) : -1);
}

// true when the plan's result fits the player; else false, with what is
// missing said when `say`.
bool plan_fits(const SyncPlan &p, bool say) {
  std::vector<BatchItem> items;
  for (size_t s : p.sent) items.push_back({p.songs[s].name.c_str(), p.songs[s].bytes, -1});
  char why[512];
  if (batch_fits(items.data(), static_cast<int>(items.size()), static_cast<int>(p.doomed.size()),
                 p.freed, why, sizeof why))
    return true;
  if (say) cli_say("%s", why);
  return false;
}

// Plans the changes at the conversion rate chosen, or for --bitrate fit at
// the highest that fits. true when the plan fits.
bool plan_at_rate(SyncPlan *p) {
  const SyncPlan gathered = *p;
  return cli_convert_fit(&p->songs, [&](bool say) {
    SyncPlan q = gathered;
    q.songs = p->songs;  // their sizes at the rate tried
    plan_changes(&q);
    const bool fits = plan_fits(q, say);
    if (fits || say) *p = q;
    return fits;
  });
}

// Prints the plan, one action a line, as the dry run and the run both do.
void print_plan(const SyncPlan &p) {
  print_skipped(p);
  for (size_t s = 0; s < p.songs.size(); s++)
    if (p.kept_by[s] >= 0) action("keep", p.songs[s].name);
  for (int i : p.doomed) action("delete", name[i]);
  for (size_t s : p.sent) {
    cli_say_lossy(p.songs[s]);
    action("upload",
           p.songs[s].name + cli_renamed_note(p.songs[s]) + cli_converted_note(p.songs[s]));
  }
  if (p.reorder) printf("order\n");
}

// Stores the songs' order when the player's files stand otherwise (the
// device list as the link object's directory now holds it); a store is
// counted in `d`. true when the order is stored or was already so.
bool store_order(const SyncPlan &p, SyncDone *d) {
  // A song whose upload failed has been said; the order leaves it out.
  std::vector<std::string> names;
  for (const CliSong &s : p.songs)
    if (std::find(d->failed.begin(), d->failed.end(), s.name) == d->failed.end())
      names.push_back(s.name);
  std::vector<int> order;
  if (!cli_play_order(names, &order)) return true;
  if (!WUBO_order_files(order.data(), static_cast<int>(order.size()))) {
    cli_report();
    return false;
  }
  d->stores++;
  return true;
}

// Deletes the files to go and stores that before any freed block is written
// again; with nothing to upload, the order's one store carries the deletes
// too. true to go on with the uploads.
bool apply_deletes(const SyncPlan &p, SyncDone *d) {
  if (p.doomed.empty()) return true;
  std::vector<std::string> gone;
  for (int i : p.doomed) {
    char file[sizeof name[0]];
    snprintf(file, sizeof file, "%s", name[i]);
    if (WUBO_delete_file(file, 0))
      gone.push_back(file);
    else
      cli_report();
  }
  fill_device_list();  // the rows as the directory now holds them
  if (p.sent.empty() && p.reorder) {
    if (!store_order(p, d)) return false;
  } else if (!WUBO_store_dir()) {
    cli_say("Error while writing FAT on Rio ! (driver says: %s)", last_error);
    g_cli_failed = true;
    return false;
  } else {
    d->stores++;
  }
  for (const std::string &n : gone) cli_done("deleted %s", n.c_str());
  return true;
}

// Uploads the songs the player lacks, each stored as it is done.
void apply_uploads(const SyncPlan &p, SyncDone *d) {
  cli_progress_start(p.blocks, cli_progress_shown());
  for (size_t k = 0; k < p.sent.size(); k++) {
    const CliSong &s = p.songs[p.sent[k]];
    if (cli_stopped(s.name)) break;
    cli_progress_file(s.name.c_str());
    int rc = upload_source(*s.source, false, k + 1 < p.sent.size(), cli_report);
    if (auto *c = dynamic_cast<ConvertedSource *>(s.source.get())) conversion_sent(*c);
    if (rc < 0 || conversion_stopped()) break;
    if (rc > 0) {
      record_stored(s.name.c_str(), s.path.c_str());
      cli_done("uploaded %s", s.name.c_str());
      d->uploaded++;
      d->blocks += blocks_of(s.bytes);
      d->stores++;
    } else {
      d->failed.push_back(s.name);
    }
  }
  cli_progress_end();
}

// Applies the plan: deletes, uploads, then the order from the directory as
// the player then holds it; the summary last.
int apply_plan(const SyncPlan &p) {
  SyncDone d;
  std::vector<const CliSong *> sent;
  for (size_t s : p.sent) sent.push_back(&p.songs[s]);
  cli_convert_start(sent, p.songs);
  if (!apply_deletes(p, &d)) return CLI_FAILED;
  if (!p.sent.empty()) {
    apply_uploads(p, &d);
    if (g_signal_pending) return cli_outcome();
    if (!WUBO_list_rio()) {
      cli_report();
      return CLI_FAILED;
    }
    store_order(p, &d);
  } else if (p.doomed.empty()) {
    store_order(p, &d);
  }
  printf("%zu kept, %zu deleted, %zu uploaded: %ld blocks sent, %d directory stores\n",
         p.songs.size() - p.sent.size(), p.doomed.size(), d.uploaded, d.blocks + d.stores,
         d.stores);
  return cli_outcome();
}

}  // namespace

int cli_sync(int argc, char **argv) {
  bool dry = false, recursive = false;
  cli_convert_begin();
  int status = sync_options(argc, argv, &dry, &recursive);
  if (status >= 0) return status;
  if ((status = cli_connect()) != CLI_OK) return status;
  SyncPlan plan;
  if ((status = gather(argc, argv, recursive, &plan)) != CLI_OK) return status;
  if (!plan_at_rate(&plan)) {
    conversion_end();
    return CLI_FAILED;
  }
  print_plan(plan);
  status = dry ? cli_outcome() : apply_plan(plan);
  conversion_end();
  return status;
}
