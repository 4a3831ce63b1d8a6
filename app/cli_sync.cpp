// sync: makes the player hold exactly the songs named, in their order, with
// the fewest transfers. A player file whose name, size and property bytes
// match a song is kept; the others are deleted (one store, before any of
// their blocks is used again); the missing songs are uploaded, each stored as
// it is done; then the order is stored. Every store leaves a sound directory,
// so a sync cut part-way is finished by the next one.
//
// The sync is planned whole before anything changes (app/sync_plan.h): the
// songs gathered (each player name once), those the player can never store
// set aside with their reason, the player's files matched, and the fit
// checked, on the songs' estimated sizes; the songs to upload are then
// measured exactly and the plan made again where a figure moved. The dry run
// prints that plan; the run prints the same plan and applies it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli_commands.h"
#include "app/cli_progress.h"
#include "app/convert_up.h"
#include "app/json_out.h"
#include "app/sync_plan.h"
#include "app/transfer.h"
#include "app/upload_batch.h"
#include "devicelink/crio.h"
#include "devicelink/names.h"
#include "devicelink/source.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/process.h"
#include "session/devlist.h"
#include "session/playlist.h"
#include "session/session.h"

namespace {

// --json: the dry run's plan is one JSON document, and nothing else goes to
// stdout.
bool g_json = false;

// One action line: the player name `n` (CP437) shown in UTF-8.
void action(const char *what, const std::string &n) {
  printf("%s %s\n", what, cp437_to_utf8(n.c_str()).c_str());
  fflush(stdout);
}

// Prints the files left out: a folder's files that are no music, then the
// songs the player can never store, each with the reason.
void print_skipped(const UploadBatch &b, const SyncPlan &p, const std::vector<std::string> &other) {
  if (g_json) return;
  for (const std::string &o : other) printf("skip %s\n", o.c_str());
  for (const PlanSkipped &k : p.skipped)
    action("skip", b.rows[k.row].name() + ": " + plan_skip_text(k.why));
  fflush(stdout);
}

// The sync's options: -1 to go on (`*dry` set for --dry-run), else the
// status to end with.
int sync_options(int argc, char **argv, bool *dry, CliUpload *u) {
  static const option own[] = {
      {"dry-run", no_argument, nullptr, 'n'}, CLI_JSON_OPTION, {nullptr, 0, nullptr, 0}};
  static const std::vector<option> opts = cli_upload_options(own);
  char shorts[16];
  snprintf(shorts, sizeof shorts, "%sn", UPLOAD_SHORT_OPTIONS);
  int status = CLI_OK;
  for (int c; (c = cli_next_option(argc, argv, shorts, opts.data(), &status)) != -1;) {
    if (c == -2) return status;
    if (c == 'n') *dry = true;
    if (c == OPT_JSON) g_json = true;
    if ((status = cli_upload_option(c, optarg, u)) != CLI_OK) return status;
  }
  if (optind >= argc) return cli_usage("no DIR or PLAYLIST given");
  if (g_json && !*dry) return cli_usage("--json goes with --dry-run");
  return -1;
}

// Gathers the songs the arguments name into the batch and plans which the
// player is to hold, the ones it can never store set aside. CLI_OK, or
// CLI_FAILED with the reason said when nothing may change.
int gather(int argc, char **argv, CliUpload &u, UploadBatch *b, SyncPlan *p, PlanRules *rules,
           std::vector<std::string> *other) {
  u.folders.left_out = other;
  u.folders.open_when_sent = true;
  std::vector<NeverStored> never;
  u.folders.never_stored = &never;
  for (int i = optind; i < argc; i++) cli_add_songs(argv[i], u.folders, u.music, b);
  // A song that cannot be read now (a typo, a disk not mounted) must not
  // cost the player its copy: nothing changes until every one can be.
  if (g_cli_failed) {
    cli_say("nothing changed: each song named must be readable");
    return CLI_FAILED;
  }
  // One the player can never take now (a text file named x.mp3, a FLAC
  // under --no-convert) is said and left out, and the rest goes (status 1);
  // a copy the player has of it, as it is or converted, stays.
  for (const NeverStored &n : never) {
    cli_say_host("%s: not copied", n.why.c_str());
    rules->keep_names.push_back(n.name);
    rules->keep_names.push_back(converted_name(n.name.c_str()));
    g_cli_failed = true;
  }
  // The player never gets two entries of one name: the songs' names are
  // made unique, clear of the files set aside (which stay).
  UploadNames names;
  for (const UploadRow &r : b->rows)
    if (plan_never_stored(r) >= 0) names.take(r.name());
  cli_name_batch(
      b, &names, [](const UploadRow &r) { return plan_never_stored(r) >= 0; }, true);
  plan_songs(b->rows, p);
  // An empty folder (a disk not mounted, a playlist emptied) would delete
  // every file on the player: that is rm --all's job, asked for by name.
  if (p->songs.empty() && dev_rows() > 0) {
    print_skipped(*b, *p, *other);
    cli_say("nothing changed: no song named (rm --all empties the player)");
    return CLI_FAILED;
  }
  return CLI_OK;
}

// Prints the plan of a batch that does not fit, before anything is sent:
// the skips, keeps and deletes, the uploads up to the cut, those after it,
// and on stderr the room they miss.
void print_cut(const UploadBatch &b, const SyncPlan &p, const std::vector<std::string> &other) {
  print_skipped(b, p, other);
  if (!g_json) {
    for (size_t s = 0; s < p.songs.size(); s++)
      if (p.kept_by[s] >= 0) action("keep", b.rows[p.songs[s]].name());
    for (int i : p.doomed) action("delete", name[i]);
  }
  std::vector<size_t> sent;
  for (const PlanUpload &u : p.sent) sent.push_back(u.row);
  if (g_json) {
    cli_say("%s", p.short_of.c_str());
    g_cli_failed = true;
    return;
  }
  cli_say_cut(b, sent, p.room);
}

// Plans the changes at the conversion rate chosen, or for --bitrate fit at
// the highest that fits, on the songs measured exactly that it uploads.
// true when the plan fits; one that does not is printed up to its cut.
bool plan_at_rate(UploadBatch *b, const PlanRules &rules, SyncPlan *p,
                  const std::vector<std::string> &other) {
  bool unmeasured = false;
  const bool fits = cli_settle(
      b,
      [&](bool say) {
        SyncPlan q;  // the songs again: a song that could not be measured is gone
        plan_songs(b->rows, &q);
        plan_changes(b->rows, cRio->m_cDirBlock, rules, &q);
        if (!q.fits && say) print_cut(*b, q, other);
        *p = q;
        return q.fits;
      },
      [&] {
        std::vector<size_t> rows;
        for (const PlanUpload &u : p->sent) rows.push_back(u.row);
        return rows;
      },
      &unmeasured);
  // A song that cannot be measured now changes nothing, as one unread.
  if (fits && unmeasured) {
    cli_say("nothing changed: each song named must be readable");
    return false;
  }
  return fits;
}

// Prints the plan, one action a line, as the dry run and the run both do.
void print_plan(const UploadBatch &b, const SyncPlan &p, const std::vector<std::string> &other) {
  print_skipped(b, p, other);
  for (size_t s = 0; s < p.songs.size(); s++)
    if (p.kept_by[s] >= 0) action("keep", b.rows[p.songs[s]].name());
  for (int i : p.doomed) action("delete", name[i]);
  for (const PlanUpload &u : p.sent) {
    cli_say_lossy(b.rows[u.row]);
    cli_print_upload(b.rows[u.row]);
  }
  if (p.reorder) printf("order\n");
}

}  // namespace

// The plan as one JSON document: what print_plan says, as fields.
void cli_plan_json(const UploadBatch &b, const SyncPlan &p, const std::vector<std::string> &other) {
  JsonOut j(stdout);
  j.begin_object();
  j.begin_array("skip");
  for (const std::string &o : other) j.string(nullptr, o);
  for (const PlanSkipped &k : p.skipped)
    j.string(nullptr, cp437_to_utf8(b.rows[k.row].name().c_str()) + ": " + plan_skip_text(k.why));
  j.end_array();
  j.begin_array("keep");
  for (size_t s = 0; s < p.songs.size(); s++)
    if (p.kept_by[s] >= 0) j.string(nullptr, cp437_to_utf8(b.rows[p.songs[s]].name().c_str()));
  j.end_array();
  j.begin_array("delete");
  for (int i : p.doomed) j.string(nullptr, cp437_to_utf8(name[i]));
  j.end_array();
  j.begin_array("upload");
  for (const PlanUpload &u : p.sent) {
    const UploadRow &r = b.rows[u.row];
    cli_say_lossy(r);
    j.begin_object();
    j.string("name", cp437_to_utf8(r.name().c_str()));
    j.string("from", r.called);
    if (u.kbps > 0)
      j.number("converted_kbps", u.kbps);
    else
      j.null("converted_kbps");
    cli_json_gain(j, r);
    j.number("bytes", u.bytes);
    j.number("blocks", u.blocks);
    j.end_object();
  }
  j.end_array();
  j.boolean("order", p.reorder);
  j.end();
}

namespace {

void store_failed() {
  cli_say("Error while writing FAT on Rio ! (driver says: %s)", last_error);
  g_cli_failed = true;
}

}  // namespace

int cli_apply_plan(UploadBatch &b, const SyncPlan &p) {
  ApplyHooks h;
  h.report = cli_report;
  h.store_failed = store_failed;
  h.unplaced = cli_say_unplaced;
  h.done = [](const char *format, const std::string &n) { cli_done(format, n.c_str()); };
  h.stopped = cli_stopped;
  h.progress_start = [](long blocks) { cli_progress_start(blocks, cli_progress_shown()); };
  h.progress_file = [](const std::string &n) { cli_progress_file(n.c_str()); };
  h.progress_end = cli_progress_end;
  ApplyDone d;
  if (!apply_plan(b, p, h, &d)) return g_signal_pending ? cli_outcome() : CLI_FAILED;
  printf("%zu kept, %zu deleted, %zu uploaded: %ld blocks sent, %d directory stores\n",
         p.songs.size() - p.sent.size(), p.doomed.size(), d.uploaded, d.blocks + d.stores,
         d.stores);
  return cli_outcome();
}

int cli_sync(int argc, char **argv) {
  bool dry = false;
  g_json = false;
  CliUpload u = cli_upload_from_settings();
  cli_convert_begin();
  int status = sync_options(argc, argv, &dry, &u);
  if (status >= 0) return status;
  if ((status = cli_connect()) != CLI_OK) return status;
  UploadBatch batch(u.convert);
  SyncPlan plan;
  std::vector<std::string> other;
  PlanRules rules;
  if ((status = gather(argc, argv, u, &batch, &plan, &rules, &other)) != CLI_OK) return status;
  if (!plan_at_rate(&batch, rules, &plan, other)) return CLI_FAILED;
  if (g_json) {
    cli_plan_json(batch, plan, other);
    return cli_outcome();
  }
  print_plan(batch, plan, other);
  return dry ? cli_outcome() : cli_apply_plan(batch, plan);
}
