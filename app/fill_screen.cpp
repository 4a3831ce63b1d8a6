// F2 on the device panel: fills the player from folders of the disk panel
// (the marked ones, else the one under its cursor). A box offers the rules
// (whole albums, songs at random, the songs of the last fills last) and the
// rate; the fill is planned as the fill command plans it (app/fill_batch.h),
// its total line and what it leaves out are shown with the question to
// apply it, and the plan is applied as a batch is (apply_plan), with the
// progress window.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/convert_up.h"
#include "app/copy_convert.h"
#include "app/devpanel.h"
#include "app/diskpanel.h"
#include "app/fill_batch.h"
#include "app/folder_songs.h"
#include "app/mainscreen.h"
#include "app/settings.h"
#include "app/state.h"
#include "app/sync_plan.h"
#include "app/transfer.h"
#include "app/upload_batch.h"
#include "app/upload_names.h"
#include "app/upload_plan.h"
#include "audio/encode.h"
#include "devicelink/source.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/process.h"
#include "session/session.h"
#include "ui/msgbox.h"
#include "ui/progress.h"
#include "ui/screen.h"

// The rule in effect (the settings' fill, else album) is marked as the
// default. [5] keeps the player's songs or starts from an empty player
// (--replace), said plainly with what it deletes.
const char FILL_RULES[] =
    "Fill Rio from %s:\n[1] Whole albums, in folder order%s\n[2] Songs at random%s\n"
    "[3] At random, the songs of the last fills last%s\n[4] Rate: %s (press to change)\n"
    "[5] Rio's songs: %s (press to change)%s\n(Press [6] to Cancel)";

namespace {

// The rate the fill converts at: a standard rate, fit, or each (a rate per song).
struct FillRate {
  ConvertChoice choice;
  bool each = false;
};

std::string rate_text(const FillRate &r) {
  if (r.each) return "each song its own";
  if (r.choice.fit) return "the most that fits";
  return std::to_string(r.choice.kbps) + " kbit/s";
}

// The next rate of the box: fit, each, then the standard rates from
// min-bitrate up, and round again.
void next_rate(FillRate *r) {
  const int least = setting(SETTING_MIN_BITRATE);
  if (r->choice.fit && !r->each) {
    r->each = true;
    return;
  }
  const int from = r->each ? 0 : r->choice.kbps;
  r->each = false;
  for (int k = 0; k < mp3_rate_count; k++)
    if (mp3_rates[k] >= least && mp3_rates[k] > from) {
      r->choice.fit = false;
      r->choice.kbps = mp3_rates[k];
      return;
    }
  r->choice.fit = true;
}

// The folder rows the fill takes: the marked folders, else the cursor's.
std::vector<int> fill_folders() {
  std::vector<int> rows;
  for (int i = 0; i < hd_rows(); i++)
    if (hd_choosen[i] == 1 && dir[i] && hd_markable(i)) rows.push_back(i);
  if (rows.empty() && hd_markable(hd_selec) && dir[hd_selec]) rows.push_back(hd_selec);
  return rows;
}

// Adds the songs of folder row `row` (with its subfolders', in album order)
// to the batch as an upload sends them; what cannot be used goes to `problems`.
void add_folder(UploadBatch &b, int row, std::vector<std::string> *problems) {
  char folder[dos::MAXPATH];
  FolderListing listing;
  char why[256] = "";
  if (!hd_row_path(row, folder, sizeof folder) ||
      !folder_files(folder, true, &listing, why, sizeof why)) {
    problems->push_back("the folder \"" + unreadable_folder(hd_name[row], listing, false) +
                        "\" cannot be read" + (why[0] ? ": " : "") + why);
    return;
  }
  for (const FolderFile &f : listing.files) {
    if (f.path.size() >= static_cast<size_t>(dos::MAXPATH)) {
      problems->push_back("the path of '" + f.name + "' is too long");
      continue;
    }
    UploadPlan plan;
    plan_upload(f.path.c_str(), f.name.c_str(), setting(SETTING_KEEP_TAGS) != 0, &plan);
    if (!plan.music) continue;
    UploadRow r;
    r.path = f.path;
    std::string host;
    if (dos::host_path(f.path.c_str(), &host) != 0) host = f.name;
    r.pc_name = host.substr(host.rfind('/') + 1);
    r.called = std::string(hd_name[row]) + "/" + f.below;
    char why[600];
    if (plan.converts) {
      std::shared_ptr<ConvertedSource> conv =
          b.conversions().add(f.path.c_str(), f.name.c_str(), plan.probe, why, sizeof why);
      if (!conv) {
        problems->push_back(std::string(why) + ": not copied");
        continue;
      }
      r.source = conv;
    } else if (plan.kind == UPLOAD_CONVERT || plan.kind == UPLOAD_UNPROBED ||
               plan.kind == UPLOAD_NOT_AUDIO) {
      problems->push_back(std::string(plan.why) + ": not copied");
      continue;
    } else {
      auto src = std::make_shared<PcFileSource>();
      if (!src->Open(*cRio, f.path.c_str(), f.name.c_str(), plan.offset, plan.length)) {
        problems->push_back(r.called + ": cannot be read");
        continue;
      }
      src->LeaveOut(upload_gaps(plan));
      src->Release();
      src->ms = plan.probe.ms;
      r.source = src;
    }
    b.rows.push_back(std::move(r));
  }
}

// The batch's player names by the name rule, in album order: a song first
// gets back the name the player's record says it went up under, so that a
// second fill finds the songs the first sent.
void name_rows(UploadBatch &b) {
  UploadNames names;
  b.give_names(&names, nullptr, true);
}

// The words of what the plan leaves out: "; 2 albums (19 songs) left out".
std::string left_text(const FillPlan &f, int by) {
  size_t songs = 0;
  for (const FillOut &o : f.left) songs += o.rows.size();
  if (songs == 0) return "; nothing left out";
  char t[96];
  if (by == FILL_ALBUM)
    snprintf(t, sizeof t, "; %zu album%s (%zu song%s) left out", f.left.size(),
             f.left.size() == 1 ? "" : "s", songs, songs == 1 ? "" : "s");
  else
    snprintf(t, sizeof t, "; %zu song%s left out", songs, songs == 1 ? "" : "s");
  return t;
}

void report() {
  flush_keys();
  GUI_box_ok("Error: %s", last_error);
}

void store_failed() {
  flush_keys();
  GUI_box_ok("Error while writing FAT on Rio ! (driver says: %s)", last_error);
}

// The panels again under the next box, so that no frame of a larger one is left.
void redraw_panels() {
  draw_background();
  aff_rio_files();
  aff_hd_files();
}

// The panels again under the progress window, each file named in it.
void progress_file(const std::string &n) {
  set_signal_note("%s: ended by a signal: \"%s\" was left undone", program_name(), n.c_str());
  snprintf(current_copy_file, sizeof current_copy_file, "%s", n.c_str());
  redraw_panels();
}

bool stopped(const std::string &) {
  return signal_stop_pending() != 0 || transfer_stop_asked();
}

// Asks for the rule, the rate and whether the player's songs are replaced,
// the box drawn again for each key that changes one; false when cancelled.
bool choose_fill(const char *what, FillRules *rules, FillRate *rate) {
  rules->by = -1;
  while (rules->by < 0) {
    const int set = setting(SETTING_FILL);
    const char *mine = " (the default)";
    const char answer =
        GUI_box_choice(6, FILL_RULES, what, set == FILL_ALBUM ? mine : "",
                       set == FILL_SHUFFLE ? mine : "", set == FILL_FRESH ? mine : "",
                       rate_text(*rate).c_str(), rules->replace ? "REPLACED" : "kept",
                       rules->replace ? "\n    every file the fill does not keep is deleted" : "");
    if (answer == 4 || answer == 5) {
      if (answer == 4) next_rate(rate);
      if (answer == 5) rules->replace = !rules->replace;
      redraw_panels();
      continue;
    }
    if (answer < 1 || answer > 3) return false;
    rules->by = answer == 1 ? FILL_ALBUM : answer == 2 ? FILL_SHUFFLE : FILL_FRESH;
  }
  return true;
}

// What applying plan `p` does, as the question asks it: "Send the 4
// songs", "Delete 3 files on Rio and send 4 songs" (short enough for a line
// of the box).
std::string changes_text(const SyncPlan &p) {
  char t[96];
  const size_t d = p.doomed.size(), n = p.sent.size();
  const char *ds = d == 1 ? "" : "s", *ns = n == 1 ? "" : "s";
  if (d == 0)
    snprintf(t, sizeof t, "Send the %zu song%s", n, ns);
  else if (n == 0)
    snprintf(t, sizeof t, "Delete %zu file%s on Rio", d, ds);
  else
    snprintf(t, sizeof t, "Delete %zu file%s on Rio and send %zu song%s", d, ds, n, ns);
  return t;
}

// One box for what could not be used, however many there are.
void say_problems(const std::vector<std::string> &problems) {
  if (problems.size() == 1) GUI_box_ok("Error: %s", problems[0].c_str());
  if (problems.size() > 1)
    GUI_box_ok("Error: %s (and %zu more files left out)", problems[0].c_str(), problems.size() - 1);
  redraw_panels();
}

// Applies the fill's plan with the progress window, as F5 sends a batch.
void apply_fill(UploadBatch &b, const FillPlan &f) {
  b.keep_only(f.chosen);
  ApplyHooks h;
  h.report = report;
  h.store_failed = store_failed;
  h.unplaced = [](const std::string &) {};
  h.done = [](const char *, const std::string &) {};
  h.stopped = stopped;
  h.progress_start = start_statistics;
  h.progress_file = progress_file;
  screen_conversion_hooks(&b.conversions());
  const bool was = defer_signals(true);
  ApplyDone d;
  apply_plan(b, f.plan, h, &d);
  screen_conversion_hooks(nullptr);
  // A signal that cut a file short ends the program with the note naming it.
  if (signal_stop_pending() == 0) set_signal_note(nullptr);
  defer_signals(was);
  check_signals();
}

}  // namespace

void F_fill_rio() {
  setpage(0);
  const std::vector<int> folders = fill_folders();
  if (folders.empty()) {
    GUI_box_ok("Put the cursor of the disk panel on a folder, or mark folders, to fill Rio from");
    return;
  }
  char what[HD_NAME_MAX + 16];
  if (folders.size() == 1)
    snprintf(what, sizeof what, "\"%s\"", hd_name[folders[0]]);
  else
    snprintf(what, sizeof what, "%zu folders", folders.size());
  FillRules rules;
  FillRate rate;
  rate.choice = convert_choice_from_settings();
  if (!choose_fill(what, &rules, &rate)) {
    refresh_all(0);
    return;
  }
  // A shuffle drawn again takes the next seed: another order of the same songs.
  rules.seed = static_cast<uint64_t>(dos::time());
  const bool shuffles = rules.by != FILL_ALBUM;
  for (bool first = true;; first = false, rules.seed++) {
    redraw_panels();
    GUI_box("Planning the fill of Rio from %s...", what);
    UploadBatch b{rate.choice};
    b.fill = "fill-" + std::to_string(dos::time());
    std::vector<std::string> problems;
    for (int row : folders) add_folder(b, row, &problems);
    if (b.rows.empty() && problems.empty()) {
      GUI_box_ok("There is no music in %s: nothing copied", what);
      return;
    }
    // A fill that finds no song it can read (a disk gone) never empties the player.
    if (b.rows.empty() && rules.replace) {
      flush_keys();
      say_problems(problems);
      GUI_box_ok("No song of %s can be read: nothing deleted, nothing copied", what);
      refresh_all(0);
      return;
    }
    name_rows(b);
    const CDirBlock &dir = cRio->m_cDirBlock;
    const FillPlan f =
        settle_fill(&b, dir, rules, rate.each, [&](const UploadRow &, const char *why) {
          problems.push_back(std::string(why) + ": not copied");
        });
    flush_keys();
    redraw_panels();
    if (first) say_problems(problems);
    const std::string total = fill_total_line(b, f, dir) + left_text(f, rules.by);
    if (f.plan.sent.empty() && f.plan.doomed.empty()) {
      GUI_box_ok("%s: nothing to send", total.c_str());
      refresh_all(0);
      return;
    }
    const std::string changes = changes_text(f.plan);
    // A shuffle may be drawn again, its plan shown in the same way.
    const char answer =
        shuffles
            ? GUI_box_choice(3, "Fill Rio: %s.\n[1] %s\n[2] Shuffle again\n(Press [3] to Cancel)",
                             total.c_str(), changes.c_str())
            : GUI_box_yes_no("Fill Rio: %s.\n%s ?", total.c_str(), changes.c_str());
    if (shuffles && answer == 2) continue;
    if (answer == 1) apply_fill(b, f);
    refresh_all(0);
    return;
  }
}
