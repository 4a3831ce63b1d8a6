// fill: puts on the player what of a library it has room for, chosen by a
// rule (app/fill_plan.h), prints the plan and applies it. The library is
// gathered and named whole, in album order, so that a second fill names
// each song as the first did and finds the songs it sent; the choice is made
// at the rate chosen (with fit, the highest at which nothing is left out,
// never under --min-bitrate), the songs it sends measured exactly and the
// choice made again where a figure moved, so that the printed plan's bytes
// are the bytes sent. The dry run prints the same plan.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli_commands.h"
#include "app/fill_batch.h"
#include "app/fill_plan.h"
#include "app/json_out.h"
#include "app/settings.h"
#include "app/sync_plan.h"
#include "app/upload_batch.h"
#include "app/upload_names.h"
#include "devicelink/crio.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "session/devlist.h"
#include "session/session.h"

namespace {

constexpr int OPT_BY = 'b';
constexpr int OPT_SEED = 'S';
constexpr int OPT_REPLACE = 'R';
constexpr int OPT_MIN_BITRATE = 'm';

struct FillOptions {
  CliUpload u;
  FillRules rules;
  bool each = false;  // --bitrate each: a rate per song
  bool seeded = false;
  bool dry = false;
  bool json = false;
};

int fill_options(int argc, char **argv, FillOptions *o) {
  static const option own[] = {{"dry-run", no_argument, nullptr, 'n'},
                               CLI_JSON_OPTION,
                               {"by", required_argument, nullptr, OPT_BY},
                               {"seed", required_argument, nullptr, OPT_SEED},
                               {"replace", no_argument, nullptr, OPT_REPLACE},
                               {"min-bitrate", required_argument, nullptr, OPT_MIN_BITRATE},
                               {nullptr, 0, nullptr, 0}};
  static const std::vector<option> opts = cli_upload_options(own);
  char shorts[16];
  snprintf(shorts, sizeof shorts, "%sn", UPLOAD_SHORT_OPTIONS);
  int status = CLI_OK;
  char why[200];
  for (int c; (c = cli_next_option(argc, argv, shorts, opts.data(), &status)) != -1;) {
    if (c == -2) return status;
    if (c == 'n') o->dry = true;
    if (c == OPT_JSON) o->json = true;
    if (c == OPT_REPLACE) o->rules.replace = true;
    if (c == OPT_BY && !settings_option(SETTING_FILL, "--by", optarg, why, sizeof why))
      return cli_usage("%s", why);
    if (c == OPT_MIN_BITRATE &&
        !settings_option(SETTING_MIN_BITRATE, "--min-bitrate", optarg, why, sizeof why))
      return cli_usage("%s", why);
    if (c == OPT_SEED) {
      char *end = nullptr;
      errno = 0;
      const unsigned long long seed = strtoull(optarg, &end, 10);
      if (!*optarg || *end || errno || *optarg == '-') return cli_usage("--seed takes a number");
      o->rules.seed = seed;
      o->seeded = true;
    }
    if (c == OPT_BITRATE) o->each = strcmp(optarg, "each") == 0;
    if (c == OPT_BITRATE && o->each) {
      // Planned as fit, then each song raised where the room allows.
      o->u.convert.fit = true;
      continue;
    }
    if ((status = cli_upload_option(c, optarg, &o->u)) != CLI_OK) return status;
  }
  if (optind >= argc) return cli_usage("no SOURCE given");
  if (o->json && !o->dry) return cli_usage("--json goes with --dry-run");
  o->rules.by = setting(SETTING_FILL);
  return -1;
}

// The rate a row plays at: the one it is converted at, else its mean.
int row_kbps(const UploadRow &r) {
  const int c = r.source->ConvertsAt();
  if (c > 0) return c;
  return r.source->ms > 0 ? static_cast<int>(r.bytes() * 8 / r.source->ms) : 0;
}

// The plan: a line a song on the player, the deletes, the total, what was left out.
void print_fill(const UploadBatch &b, const FillPlan &f, const CDirBlock &dir, int by,
                const std::vector<std::string> &other) {
  const SyncPlan &p = f.plan;
  for (int i : p.doomed) {
    const char *n = dir.m_acDirEntry[i].m_szName;
    printf("delete %s\n",
           cp437_to_utf8(std::string(n, strnlen(n, CRIO_SIZE_NAME)).c_str()).c_str());
  }
  for (size_t s = 0; s < p.songs.size(); s++) {
    const UploadRow &r = b.rows[f.chosen[p.songs[s]]];
    cli_say_lossy(r);
    const int c = r.source->ConvertsAt();
    char rate[200];
    const std::string gain = cli_gain_words(r);
    const char *comma = gain.empty() ? "" : ", ";
    if (c > 0)
      snprintf(rate, sizeof rate, "converted at %d kbit/s%s%s", c, comma, gain.c_str());
    else
      snprintf(rate, sizeof rate, "as it is, %d kbit/s%s%s", row_kbps(r), comma, gain.c_str());
    printf("%s %s from %s, %s, %lld bytes, %s\n", p.kept_by[s] >= 0 ? "keep" : "upload",
           cp437_to_utf8(r.name().c_str()).c_str(), r.called.c_str(), rate,
           static_cast<long long>(r.bytes()), fill_play_time(r.source->ms).c_str());
  }
  printf("%s\n", fill_total_line(b, f, dir).c_str());
  for (const FillOut &o : f.left) {
    const std::string why = fill_left_text(o);
    if (by == FILL_ALBUM && o.why != FILL_NEVER && o.why != FILL_NAME_TAKEN) {
      long long ms = 0;
      for (size_t r : o.rows) ms += b.rows[r].source->ms > 0 ? b.rows[r].source->ms : 0;
      const std::string &first = b.rows[o.rows.front()].called;
      const size_t slash = first.rfind('/');
      printf("left out %s (%zu song%s, %s): %s\n",
             slash == std::string::npos ? "." : first.substr(0, slash).c_str(), o.rows.size(),
             o.rows.size() == 1 ? "" : "s", fill_play_time(ms).c_str(), why.c_str());
    } else {
      printf("left out %s: %s\n", b.rows[o.rows.front()].called.c_str(), why.c_str());
    }
  }
  for (const std::string &o : other) printf("left out %s\n", o.c_str());
  fflush(stdout);
}

void print_fill_json(const UploadBatch &b, const FillPlan &f, const CDirBlock &dir,
                     const std::vector<std::string> &other) {
  const SyncPlan &p = f.plan;
  JsonOut j(stdout);
  j.begin_object();
  j.begin_array("delete");
  for (int i : p.doomed) {
    const char *n = dir.m_acDirEntry[i].m_szName;
    j.string(nullptr, cp437_to_utf8(std::string(n, strnlen(n, CRIO_SIZE_NAME)).c_str()));
  }
  j.end_array();
  j.begin_array("songs");
  for (size_t s = 0; s < p.songs.size(); s++) {
    const UploadRow &r = b.rows[f.chosen[p.songs[s]]];
    j.begin_object();
    j.string("name", cp437_to_utf8(r.name().c_str()));
    j.string("from", r.called);
    j.boolean("kept", p.kept_by[s] >= 0);
    if (r.source->ConvertsAt() > 0)
      j.number("converted_kbps", r.source->ConvertsAt());
    else
      j.null("converted_kbps");
    cli_json_gain(j, r);
    j.number("kbps", row_kbps(r));
    j.number("bytes", r.bytes());
    j.thousandths("seconds", r.source->ms);
    j.end_object();
  }
  j.end_array();
  const FillTotals t = fill_totals(b, f);
  j.begin_object("total");
  j.number("songs", static_cast<long long>(t.songs));
  j.thousandths("seconds", t.ms);
  j.number("bytes", t.bytes);
  j.number("sent", static_cast<long long>(p.sent.size()));
  j.number("free_kb", fill_free_kb(dir, p));
  j.end_object();
  j.begin_array("left_out");
  for (const FillOut &o : f.left) {
    j.begin_object();
    j.begin_array("files");
    for (size_t r : o.rows) j.string(nullptr, b.rows[r].called);
    j.end_array();
    j.string("why", fill_left_text(o));
    j.end_object();
  }
  for (const std::string &o : other) {
    j.begin_object();
    j.begin_array("files");
    j.string(nullptr, o.substr(0, o.rfind(": ")));
    j.end_array();
    j.string("why", o.rfind(": ") == std::string::npos ? "" : o.substr(o.rfind(": ") + 2));
    j.end_object();
  }
  j.end_array();
  j.end();
}

}  // namespace

int cli_fill(int argc, char **argv) {
  FillOptions o;
  o.u = cli_upload_from_settings();
  o.u.folders.recursive = true;
  o.u.folders.open_when_sent = true;
  cli_convert_begin();
  int status = fill_options(argc, argv, &o);
  if (status >= 0) return status;
  if (!o.seeded) o.rules.seed = static_cast<uint64_t>(dos::time());
  if ((status = cli_connect()) != CLI_OK) return status;
  UploadBatch batch(o.u.convert);
  batch.fill = "fill-" + std::to_string(dos::time());
  std::vector<std::string> other;
  o.u.folders.left_out = &other;
  for (int i = optind; i < argc; i++) cli_add_songs(argv[i], o.u.folders, o.u.music, &batch);
  // A song that cannot be read is said and left out; the fill takes the rest.
  g_cli_failed = false;
  // No song at all (a disk not mounted, a folder emptied) would make
  // --replace delete every file on the player: that is rm --all's job.
  if (batch.rows.empty() && o.rules.replace && dev_rows() > 0) {
    cli_say("nothing changed: no song found (rm --all empties the player)");
    return CLI_FAILED;
  }
  const CDirBlock &dir = cRio->m_cDirBlock;
  // The library is named whole, in album order, as a second fill names it.
  UploadNames names;
  cli_name_batch(&batch, &names, nullptr, true);
  g_cli_failed = false;
  const FillPlan f =
      settle_fill(&batch, dir, o.rules, o.each,
                  [](const UploadRow &, const char *why) { cli_say_host("%s: not copied", why); });
  g_cli_failed = false;
  if (o.json) {
    print_fill_json(batch, f, dir, other);
    return CLI_OK;
  }
  print_fill(batch, f, dir, o.rules.by, other);
  if (o.dry) return CLI_OK;
  batch.keep_only(f.chosen);
  return cli_apply_plan(batch, f.plan);
}
