// The two copy commands: disk panel files up to the player (F5 on the disk
// panel) and player files down into the current directory (F5 on the device
// panel), each with its same-name question and the progress window. A
// playlist among the files to upload stands for the songs it lists, and a
// folder under the cursor for its songs and its subfolders'.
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
#include "app/folder_songs.h"
#include "app/mainscreen.h"
#include "app/settings.h"
#include "app/state.h"
#include "app/transfer.h"
#include "app/upload_batch.h"
#include "app/upload_names.h"
#include "app/upload_plan.h"
#include "devicelink/crio.h"
#include "devicelink/names.h"
#include "devicelink/source.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/process.h"
#include "session/devlist.h"
#include "session/playlist.h"
#include "session/session.h"
#include "ui/msgbox.h"
#include "ui/progress.h"
#include "ui/screen.h"

namespace {

constexpr int NAME_SIZE = 128;

const char ALREADY_ON_RIO[] =
    "There is already at least one \"%s\" file on Rio. Do you want to erase it [1] or do "
    "not copy THIS file [2] ? (Press [3] to Cancel)";
const char NOT_AUDIO_ONE[] =
    "\"%s\" is not an MPEG audio stream. Do you want to leave it out [1] or copy it as it is "
    "[2] ? (Press [3] to Cancel)";
const char NOT_AUDIO_MANY[] =
    "%d files (\"%s\", ...) are not MPEG audio streams. Do you want to leave them out [1] or "
    "copy them as they are [2] ? (Press [3] to Cancel)";
const char ALREADY_ON_DISK[] =
    "There is already at least one \"%s\" file on Disk. Do you want to erase it [1] or do "
    "not copy THIS file [2] ? (Press [3] to Cancel)";

/// The player files one download collects, in panel order.
struct DownloadList {
  char to_copy[MAX_TO_COPY][NAME_SIZE];
  signed char n_to_copy;
  long blocks;  // the 32 KB blocks of the files collected: the batch's real total
};

// How a file's collection ended: LEFT_OUT for a reason said in a box,
// SKIPPED by the answer not to copy it.
enum Collect { COLLECTED, LEFT_OUT, SKIPPED, CANCELLED, FULL };

/// The PC file at `path` measured for the upload under the player name
/// `file` and let go until its turn; when it cannot be opened now it is
/// tried again in its turn (Measure), which says why it fails.
std::shared_ptr<PcFileSource> measured(const char *path, const char *file, const UploadPlan &plan) {
  auto src = std::make_shared<PcFileSource>();
  if (src->Open(*cRio, path, file, plan.offset, plan.length)) src->Release();
  src->LeaveOut(upload_gaps(plan));
  return src;
}

/// Asks about a name that exists on the other side: COLLECTED for [1], SKIPPED, CANCELLED.
Collect ask_same_name(const char *format, const char *file) {
  char answer = GUI_box_choice(3, format, file);
  if (answer == 2) return SKIPPED;
  if (answer == 3) return CANCELLED;
  return COLLECTED;
}

/// Collects a file to convert on the way in, under its converted name, with
/// the same rules as any other.
Collect collect_converted(UploadBatch &b, const char *file, const char *path,
                          const UploadPlan &plan, const char *shown);

/// The player name the batch's name rule gives the file at `path` that
/// would be called `file` (app/upload_names.h); "" when the batch holds
/// that file already (said in a box).
std::string batch_name(const UploadBatch &b, const char *file, const char *path) {
  UploadNames names;
  for (const UploadRow &r : b.rows) {
    if (r.path == path) {
      GUI_box_ok(NAMED_TWICE, file);
      return "";
    }
    names.take(r.name());
  }
  return names.give(file);
}

/// Asks about the player file of the name `file` when there is one: COLLECTED
/// with the device row it replaces in `*replaces` (-1 when there is none),
/// SKIPPED, CANCELLED.
Collect ask_replaced(const char *file, int *replaces) {
  *replaces = -1;
  if (!exist_on_rio(file)) return COLLECTED;
  Collect c = ask_same_name(ALREADY_ON_RIO, file);
  if (c == COLLECTED) *replaces = replaced_row(file);
  return c;
}

/// Adds the row of the file at `path` with source `src` to the batch.
void append(UploadBatch &b, std::shared_ptr<UploadSource> src, int replaces, const char *path,
            const char *shown, bool not_audio) {
  UploadRow r;
  r.source = std::move(src);
  r.replaces = replaces;
  r.path = path;
  r.called = shown ? shown : "";
  r.not_audio = not_audio;
  b.rows.push_back(std::move(r));
}

/// Collects the file at DOS path `path` for the upload under its player
/// name `file`, applying the same-name question and the 60-file rule. A
/// folder's song comes with its path below the folder (`shown`) and the
/// plan its folder's listing made (`known`); else both are null.
Collect collect_for_rio(UploadBatch &b, const char *pc_name, const char *path,
                        const char *shown = nullptr, const UploadPlan *known = nullptr) {
  if (strlen(path) >= static_cast<size_t>(dos::MAXPATH)) {
    GUI_box_ok("Error: the path of '%s' is too long", pc_name);
    return LEFT_OUT;
  }
  // A song goes as its audio frames; audio the player cannot play, and a
  // format only the converter reads, is converted on the way in.
  UploadPlan plan;
  if (known)
    plan = *known;
  else
    plan_upload(path, pc_name, setting(SETTING_KEEP_TAGS) != 0, &plan);
  if (plan.converts) return collect_converted(b, pc_name, path, plan, shown);
  const std::string named = batch_name(b, pc_name, path);
  if (named.empty()) return LEFT_OUT;
  const char *file = named.c_str();
  if (plan.kind == UPLOAD_UNPROBED) {
    GUI_box_ok("Error: %s: not copied", plan.why);
    return LEFT_OUT;
  }
  std::shared_ptr<PcFileSource> src = measured(path, file, plan);
  src->ms = plan.probe.ms;
  char why[256];
  if (src->Measured() && too_large_for_player(file, src->size, why, sizeof why)) {
    GUI_box_ok("Error: %s", why);
    return LEFT_OUT;
  }
  int replaces = -1;
  const Collect c = ask_replaced(file, &replaces);
  if (c != COLLECTED) return c;
  if (!batch_has_room(static_cast<int>(b.rows.size()))) return FULL;
  append(b, src, replaces, path, shown, plan.kind == UPLOAD_NOT_AUDIO);
  return COLLECTED;
}

/// The DOS path of disk row `row`'s file in the directory it was listed in
/// (hd_dir), into `out` (dos::MAXPATH bytes): true, or false when it is too
/// long (said in a box).
bool listed_path(int row, char *out) {
  if (hd_row_path(row, out, dos::MAXPATH)) return true;
  GUI_box_ok("Error: the path of '%s' is too long", hd_name[row]);
  return false;
}

/// Collects a file to convert on the way in, under its converted name, with
/// the same rules as any other; it is measured as it is collected, so that
/// the batch's question says its exact size.
Collect collect_converted(UploadBatch &b, const char *file, const char *path,
                          const UploadPlan &plan, const char *shown) {
  char why[600];
  std::shared_ptr<ConvertedSource> conv =
      b.conversions().add(path, file, plan.probe, why, sizeof why);
  if (!conv || !conv->Measure(why, sizeof why)) {
    GUI_box_ok("Error: %s: not copied", why);
    return LEFT_OUT;
  }
  conv->name = batch_name(b, conv->name.c_str(), path);
  const char *mp3 = conv->name.c_str();
  Collect c = COLLECTED;
  int replaces = -1;
  if (!mp3[0])
    c = LEFT_OUT;
  else
    c = ask_replaced(mp3, &replaces);
  if (c == COLLECTED && !batch_has_room(static_cast<int>(b.rows.size()))) c = FULL;
  if (c != COLLECTED) {
    conv->Done();
    return c;
  }
  append(b, conv, replaces, path, shown, false);
  return COLLECTED;
}

/// Asks once, when the batch holds files named as music without an MPEG
/// audio stream in them (a text file called x.mp3, a damaged download),
/// whether they go as they are; the first answer leaves them out, and a batch
/// left with nothing says so. false when the user cancels.
bool ask_for_not_audio(UploadBatch &b) {
  int count = 0, first = -1;
  for (size_t i = 0; i < b.rows.size(); i++)
    if (b.rows[i].not_audio) {
      if (first < 0) first = static_cast<int>(i);
      count++;
    }
  if (count == 0) return true;
  // A folder's song by its path below the folder, as the other boxes say it.
  const UploadRow &f = b.rows[static_cast<size_t>(first)];
  char shown[NAME_SIZE * 2];
  snprintf(shown, sizeof shown, "%s", !f.called.empty() ? f.called.c_str() : f.name().c_str());
  const char answer = count == 1 ? GUI_box_choice(3, NOT_AUDIO_ONE, shown)
                                 : GUI_box_choice(3, NOT_AUDIO_MANY, count, shown);
  if (answer == 3 || answer <= 0) return false;
  // The panels again under what comes next (the conversion's question, the
  // progress window or the box below), so that no frame of this box is left.
  draw_background();
  aff_rio_files();
  aff_hd_files();
  if (answer == 2) return true;
  b.leave_out([](const UploadRow &r) { return r.not_audio; });
  if (!b.rows.empty()) return true;
  if (count == 1)
    GUI_box_ok("%s is not an MPEG audio stream: not copied", shown);
  else
    GUI_box_ok("None of the %d files is an MPEG audio stream: nothing copied", count);
  return true;
}

/// Asks the batch's one question when it holds files to convert, or under a
/// level the question of the songs' gains: false when the user cancels.
/// Leaving them out takes them off the batch; the blocks are counted again
/// at the rate chosen.
bool ask_for_conversion(UploadBatch &b) {
  // The settings' level, each song measured (once a file).
  b.set_level();
  for (size_t i = 0; i < b.rows.size(); i++) b.level_row(i);
  if (!b.converts()) {
    const int level = ask_level(b);
    if (level == LEVEL_AS_IS) b.unlevel();
    return level != LEVEL_CANCEL;
  }
  const int answer = ask_convert(b);
  if (answer == CONVERT_CANCEL) return false;
  if (answer == CONVERT_LEAVE_OUT)
    b.leave_out([](const UploadRow &r) { return r.source->ConvertsAt() > 0; });
  return true;
}

/// Collects the songs of the playlist in panel row `row`, in its order, each
/// as a marked file would be; a listed entry that cannot be used is reported
/// and the others go on.
Collect collect_playlist(UploadBatch &b, int row) {
  std::vector<PlaylistSong> songs;
  std::vector<std::string> errors, notes;
  char list[dos::MAXPATH];
  if (!listed_path(row, list)) return LEFT_OUT;
  read_playlist(list, &songs, &errors, &notes);
  for (const std::string &e : errors) GUI_box_ok("Error: %s", e.c_str());
  for (const std::string &n : notes) GUI_box_ok("%s", n.c_str());
  for (const PlaylistSong &s : songs) {
    Collect c = collect_for_rio(b, s.name.c_str(), s.path.c_str());
    if (c == CANCELLED || c == FULL) return c;
  }
  return COLLECTED;
}

/// Collects the songs of the folder in panel row `row`: its files named as
/// music or holding audio, in name order, then its subfolders' the same way;
/// its other files stay on the PC. A folder without a song says so.
Collect collect_folder(UploadBatch &b, int row) {
  char folder[dos::MAXPATH];
  if (!listed_path(row, folder)) return LEFT_OUT;
  FolderListing listing;
  char why[256];
  if (!folder_files(folder, true, &listing, why, sizeof why)) {
    GUI_box_ok("Error: the folder \"%s\" cannot be read: %s",
               unreadable_folder(hd_name[row], listing, false).c_str(), why);
    return LEFT_OUT;
  }
  int songs = 0;
  for (const FolderFile &f : listing.files) {
    UploadPlan plan;
    plan_upload(f.path.c_str(), f.name.c_str(), setting(SETTING_KEEP_TAGS) != 0, &plan);
    if (!plan.music) continue;
    songs++;
    const std::string shown = std::string(hd_name[row]) + "/" + f.below;
    Collect c = collect_for_rio(b, f.name.c_str(), f.path.c_str(), shown.c_str(), &plan);
    if (c == CANCELLED || c == FULL) return c;
  }
  if (songs == 0)
    GUI_box_ok("There is no music in the folder \"%s\": nothing copied", hd_name[row]);
  return COLLECTED;
}

/// Collects disk row `row`: a folder's songs, a playlist's, or the file itself.
Collect collect_row_for_rio(UploadBatch &b, int row) {
  if (dir[row]) return collect_folder(b, row);
  if (is_playlist(hd_name[row])) return collect_playlist(b, row);
  char cfile[dos::MAXPATH];
  if (!listed_path(row, cfile)) return LEFT_OUT;
  return collect_for_rio(b, hd_name[row], cfile);
}

/// Collects player row `row` for the download, applying the same-name question.
Collect collect_for_disk(DownloadList &l, int row) {
  char file[NAME_SIZE];
  char why[2 * NAME_SIZE];
  if (!pc_file_name(name[row], file, sizeof file, why, sizeof why)) {
    GUI_box_ok("Error: %s", why);
    return LEFT_OUT;
  }
  for (int i = 0; i < l.n_to_copy; i++) {
    if (strcmp(l.to_copy[i], file) != 0) continue;
    GUI_box_ok(HELD_TWICE, file);
    return LEFT_OUT;
  }
  if (exist(file)) {
    Collect c = ask_same_name(ALREADY_ON_DISK, file);
    if (c != COLLECTED) return c;
  }
  if (l.n_to_copy >= MAX_TO_COPY) return FULL;
  snprintf(l.to_copy[l.n_to_copy++], NAME_SIZE, "%s", file);
  l.blocks += static_cast<long>(size_align[row]);
  return COLLECTED;
}

// Shows the device link's reason for a failed transfer. Keys typed while the
// transfer ran are dropped first, so that none of them closes the box unread.
void transfer_error() {
  flush_keys();
  GUI_box_ok("Error: %s", last_error);
}

// Shows the warning of a download kept with a wrong checksum: it says so
// itself, and is no error.
void transfer_warning() {
  flush_keys();
  GUI_box_ok("%s", last_error);
}

// A batch of transfers holds the end signals back: one that comes stops the
// file in progress at its next block boundary, and the batch ends there.
// While file `name` is on its way, the line written at such an end names it.
void batch_file(const char *name) {
  set_signal_note("%s: ended by a signal: \"%s\" was left undone", program_name(), name);
}

// After a batch: a signal pending ends the program (terminal restored, then
// the note when the signal `cut` a file short or kept it from starting).
void batch_end(bool was, bool cut) {
  if (!cut) set_signal_note(nullptr);
  defer_signals(was);
  check_signals();
}

// Ends the command after a cancelled or refused collection; true when it did.
bool collection_ends(Collect c) {
  if (c == CANCELLED) {
    refresh_all(0);
    return true;
  }
  if (c == FULL) {
    GUI_box_ok(TOO_MANY_FILES, DEV_ROWS);
    return true;
  }
  return false;
}

}  // namespace

int exist(const char *file) {
  // Any entry counts: a directory, a FIFO or a link of that name is there
  // as much as a file is.
  return dos::entry_at(file) != dos::ENTRY_NONE ? 1 : 0;
}

namespace {

/// Collects the marked rows of the disk panel, or the row under the cursor:
/// false when the command ends here (cancelled, or refused and said).
bool collect_marked(UploadBatch &b) {
  int rows = hd_rows();
  bool marked = false;  // a marked row was collected, or left out for a reason said
  for (int i = 0; i < rows; i++) {
    if (hd_choosen[i] != 1 || !hd_markable(i)) continue;
    const Collect c = collect_row_for_rio(b, i);
    if (collection_ends(c)) return false;
    marked = marked || c != SKIPPED;
  }
  // With nothing marked, or every marked file left out by the answer, the
  // row under the cursor: a file, or a folder's songs (the parent folder's
  // row stands for no upload). A marked file refused with its reason does
  // not make the cursor's file go in its place.
  if (!marked && b.rows.empty() && hd_selec >= 0 && hd_selec < rows &&
      (dir[hd_selec] == 0 || strcmp(hd_name[hd_selec], "..") != 0)) {
    if (collection_ends(collect_row_for_rio(b, hd_selec))) return false;
  }
  return true;
}

/// Sends the batch's rows in their order: true when an end signal cut it short.
bool send_rows(UploadBatch &b) {
  for (size_t i = 0; i < b.rows.size(); i++) {
    const UploadRow &r = b.rows[i];
    batch_file(r.name().c_str());
    if (signal_stop_pending() != 0) return true;
    if (transfer_stop_asked()) return false;
    // The player's name for the file; where that is the PC name's CP437
    // form, the PC name itself on a terminal that shows UTF-8.
    std::string shown = r.name(), host, listed;
    if (console_unicode() && dos::host_path(r.path.c_str(), &host) == 0) {
      const char *pc_name = dos::last_part(host.c_str());
      if (utf8_valid(pc_name)) utf8_to_cp437(pc_name, &listed);
      if (!listed.empty() && listed == r.name()) shown = pc_name;
    }
    if (shown.size() >= sizeof current_copy_file) {
      shown.resize(sizeof current_copy_file - 1);
      while (!shown.empty() && !utf8_valid(shown.c_str())) shown.pop_back();
    }
    snprintf(current_copy_file, sizeof current_copy_file, "%s", shown.c_str());
    // The panels again under what comes next (the progress window, or the
    // question of a replacement that does not fit), so that no frame of an
    // earlier, larger box is left around it.
    draw_background();
    aff_rio_files();
    aff_hd_files();
    // A file that could not be opened when it was collected is tried again:
    // its reason is then the one shown.
    char why[SOURCE_WHY_SIZE];
    if (!r.source->Measure(why, sizeof why)) {
      transfer_error();
      continue;
    }
    const int rc = b.send(i, i + 1 < b.rows.size(), transfer_error);
    if (rc < 0 || b.conversions().stopped()) return signal_stop_pending() != 0;
  }
  return false;
}

}  // namespace

void F_copy_to_rio() {
  setpage(0);
  // A batch of its own, at the settings' rate. The question offers the
  // highest rate that fits anyway: a setting of fit asks at the default.
  ConvertChoice choice = convert_choice_from_settings();
  choice.fit = false;
  UploadBatch b{choice};
  if (!collect_marked(b) || b.rows.empty()) return;
  if (!ask_for_not_audio(b) || b.rows.empty() || !ask_for_conversion(b) || b.rows.empty()) {
    refresh_all(0);
    return;
  }
  // A batch that does not fit as chosen stores nothing: a part of it stored
  // and then "not enough memory" would leave the user to find which went.
  char why[256];
  if (!b.fits(why, sizeof why)) {
    GUI_box_ok("Error: %s: nothing copied", why);
    refresh_all(0);
    return;
  }
  start_statistics(b.blocks());
  screen_conversion_hooks(&b.conversions());
  std::vector<size_t> all(b.rows.size());
  for (size_t i = 0; i < all.size(); i++) all[i] = i;
  b.start(all);
  const bool was = defer_signals(true);
  const bool cut = send_rows(b);
  screen_conversion_hooks(nullptr);
  batch_end(was, cut);
  refresh_all(0);
}

void F_copy_to_disk() {
  // Static for its size: the key loop runs one command at a time and
  // nothing the command calls comes back into it.
  static DownloadList l;
  l.n_to_copy = 0;
  l.blocks = 0;
  setpage(0);

  int rows = dev_rows();
  bool marked = false;  // as in F_copy_to_rio
  for (int i = 0; i < rows; i++) {
    if (choosen[i] != 1) continue;
    const Collect c = collect_for_disk(l, i);
    if (c == CANCELLED) {
      refresh_all(0);
      return;
    }
    marked = marked || c != SKIPPED;
  }
  if (!marked && l.n_to_copy == 0 && rows > 0 && selec >= 0 && selec < rows) {
    if (collect_for_disk(l, selec) == CANCELLED) {
      refresh_all(0);
      return;
    }
  }
  if (l.n_to_copy == 0) return;
  start_statistics(l.blocks);

  const bool was = defer_signals(true);
  bool cut = false;
  for (int i = 0; i < l.n_to_copy && !cut; i++) {
    batch_file(l.to_copy[i]);
    if ((cut = signal_stop_pending() != 0)) break;
    snprintf(current_copy_file, sizeof current_copy_file, "%s", l.to_copy[i]);
    const Download got = download_file(l.to_copy[i]);
    if (got == DOWNLOAD_WHOLE || (cut = signal_stop_pending() != 0)) continue;
    if (got == DOWNLOAD_DAMAGED)
      transfer_warning();
    else
      transfer_error();
  }
  batch_end(was, cut);
  refresh_all(0);
}
