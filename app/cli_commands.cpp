// The command line's commands on the player, each on the session functions
// and rules the screen's commands use.
#include "app/cli_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/cli_progress.h"
#include "app/commands.h"
#include "app/convert_up.h"
#include "app/devpanel.h"
#include "app/diskpanel.h"
#include "app/folder_songs.h"
#include "app/json_out.h"
#include "app/musicview.h"
#include "app/settings.h"
#include "app/sync_plan.h"
#include "app/transfer.h"
#include "app/upload_batch.h"
#include "app/upload_plan.h"
#include "audio/convert.h"
#include "audio/probe.h"
#include "devicelink/crio.h"
#include "devicelink/names.h"
#include "devicelink/source.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/dos_names.h"
#include "platform/hostfs.h"
#include "platform/process.h"
#include "session/devlist.h"
#include "session/playlist.h"
#include "session/record.h"
#include "session/session.h"

void cli_report() {
  cli_say("%s", last_error);
  g_cli_failed = true;
}

void cli_refuse(const char *format, const char *what) {
  char text[512];
  snprintf(text, sizeof text, format, what);
  cli_say("%s", text);
  g_cli_failed = true;
}

int cli_outcome() {
  return g_cli_failed ? CLI_FAILED : CLI_OK;
}

bool cli_player_name(const char *typed, std::string *out) {
  out->clear();
  return utf8_to_cp437(typed, out) == 1;
}

int cli_device_row(const char *n) {
  for (int i = 0; i < dev_rows(); i++)
    if (strcmp(name[i], n) == 0) return i;
  return -1;
}

bool cli_stopped(const std::string &next) {
  if (!g_signal_pending) return false;
  cli_refuse("'%s' left undone", next.c_str());
  return true;
}

bool cli_progress_shown() {
  return !g_cli.common.quiet && host_isatty(2);
}

bool cli_name_lossy(const UploadRow &r) {
  const std::string &n = r.wanted.empty() ? r.name() : r.wanted;
  // A converted song's player name is its PC name with .mp3 for its extension.
  if (r.source->ConvertsAt() > 0)
    return cp437_to_utf8(n.c_str()) != converted_name(r.pc_name.c_str());
  return cp437_to_utf8(n.c_str()) != r.pc_name;
}

void cli_say_lossy(const UploadRow &r) {
  if (!cli_name_lossy(r)) return;
  cli_say_host("'%s' is stored as '%s': a player name cannot hold all of its characters",
               r.pc_name.c_str(), cp437_to_utf8(r.name().c_str()).c_str());
}

void cli_name_batch(UploadBatch *batch, UploadNames *names, bool (*as_is)(const UploadRow &),
                    bool recorded) {
  std::unordered_set<std::string> paths;
  for (size_t i = 0; i < batch->rows.size();) {
    UploadRow &r = batch->rows[i];
    // One PC file named twice (a playlist listing a song twice) is one song.
    if (!(as_is && as_is(r)) && !paths.insert(r.path).second) {
      cli_refuse(NAMED_TWICE, r.name().c_str());
      batch->leave_out(i);
      continue;
    }
    i++;
  }
  batch->give_names(names, as_is, recorded);
}

std::string cli_renamed_note(const UploadRow &r) {
  return r.wanted.empty() ? "" : " from " + r.called;
}

void cli_say_unplaced(const std::string &n) {
  if (cli_device_row(n.c_str()) >= 0)
    cli_refuse("\"%s\" is named twice", n.c_str());
  else
    cli_refuse("file '%s' not present on device", n.c_str());
}

bool cli_play_order(const std::vector<std::string> &names, std::vector<int> *order) {
  std::vector<std::string> unplaced;
  const bool differs = play_order(names, order, &unplaced);
  for (const std::string &n : unplaced) cli_say_unplaced(n);
  return differs;
}

namespace {

// The absolute path of the file `arg` names, its directory resolved but not
// its last part: a link keeps its own name (the one the disk panel lists),
// and a playlist through a link reads its songs beside the link. `real` is
// the fully resolved path, taken when the directory cannot be resolved.
std::string as_named(const char *arg, const std::string &real) {
  std::string a = arg;
  size_t k = a.rfind('/');
  std::string base = k == std::string::npos ? a : a.substr(k + 1);
  std::string dir = k == std::string::npos ? "." : k == 0 ? "/" : a.substr(0, k);
  std::string named;
  char why[600];
  if (base.empty() || base == "." || base == ".." ||
      !host_realpath(dir.c_str(), &named, why, sizeof why))
    return real;
  if (named != "/") named.push_back('/');
  named.append(base);
  return named;
}

// A file with no DOS path of its own: when another file of its folder has
// the same look (a name the player's character set cannot hold whole, such
// as 中国.mp3 and 日本.mp3, both ??.mp3), says which; true when it did.
bool same_look(const std::string &host) {
  size_t k = host.rfind('/');
  if (k == std::string::npos || host_is_dir(host.c_str())) return false;
  std::string dir_dos, owner;
  const std::string base = host.substr(k + 1);
  const std::string look = dos::listed_form(base);
  if (dos::dos_path(k == 0 ? "/" : host.substr(0, k).c_str(), &dir_dos) != 0 ||
      dos::host_path((dir_dos + "/" + look).c_str(), &owner) != 0 || owner == host)
    return false;
  cli_say_host("'%s' becomes '%s' on the player, as '%s' does: left out", base.c_str(),
               cp437_to_utf8(look.c_str()).c_str(), owner.substr(owner.rfind('/') + 1).c_str());
  return true;
}

// What the argument names, as songs to look at: a folder's files (a file
// of the same look as another is said to be left out), a playlist's songs
// (its errors and notes said) or the file itself. false when it names none
// (said).
bool songs_named(const char *arg, const std::string &real, bool folder, bool recursive,
                 std::vector<PlaylistSong> *listed, FolderListing *in_folder) {
  if (folder) {
    std::string dir_dos;
    if (dos::dos_path(real.c_str(), &dir_dos) != 0) {
      if (!same_look(as_named(arg, real))) cli_say_host("%s: the folder cannot be read", arg);
      return false;
    }
    char why[256];
    if (!folder_files(dir_dos.c_str(), recursive, in_folder, why, sizeof why)) {
      cli_say_host("%s: the folder cannot be read: %s",
                   unreadable_folder(arg, *in_folder, true).c_str(), why);
      return false;
    }
    for (const FolderFile &f : in_folder->files) listed->push_back({f.path, f.name});
    // Two names of one look (中国.mp3 and 日本.mp3, both ??.mp3) list as one
    // file: the other is said to be left out.
    for (const std::string &d : in_folder->folders) {
      std::string host_dir;
      std::vector<std::string> names;
      if (dos::host_path(d.c_str(), &host_dir) != 0) continue;
      host_dir_names(host_dir.c_str(), &names);
      // Names listed as they are read back as themselves: only a folder
      // that also holds names of another kind can hold two of one look.
      if (std::all_of(names.begin(), names.end(),
                      [](const std::string &h) { return dos::listed_as_is(h); }))
        continue;
      for (const std::string &h : names) {
        const std::string file = (host_dir == "/" ? "" : host_dir) + "/" + h;
        std::string dos_form;
        if (!host_is_dir(file.c_str()) && dos::dos_path(file.c_str(), &dos_form) != 0)
          same_look(file);
      }
    }
    return true;
  }
  std::string dos_file;
  if (dos::dos_path(as_named(arg, real).c_str(), &dos_file) != 0) {
    if (!same_look(as_named(arg, real))) cli_say_host("%s: not a file", arg);
    return false;
  }
  if (is_playlist(arg)) {
    std::vector<std::string> errors, notes;
    read_playlist(dos_file.c_str(), listed, &errors, &notes);
    for (const std::string &e : errors) cli_refuse("%s", e.c_str());
    for (const std::string &n : notes) cli_say("%s", n.c_str());
    return true;
  }
  listed->push_back({dos_file, dos::last_part(dos_file.c_str())});
  return true;
}

// The row of a song to convert (its size estimated), or null when it cannot
// be converted (said).
bool add_converted(const PlaylistSong &s, const UploadPlan &plan, UploadRow *row,
                   UploadBatch *batch) {
  char why[600];
  auto conv = batch->conversions().add(s.path.c_str(), s.name.c_str(), plan.probe, why, sizeof why);
  if (!conv) {
    cli_say_host("%s: not copied", why);
    g_cli_failed = true;
    return false;
  }
  conv->shown.clear();
  utf8_to_cp437(row->called.c_str(), &conv->shown);
  row->source = conv;
  return true;
}

// The row of a song that goes as it is, measured once: its size and first
// bytes stand for the room check, the progress total, sync's comparison and
// the upload itself. It is let go until its turn, so that a long list holds
// no files open. With `when_sent`, a stream whose probe gives them (its
// size, its first frame's header) is not opened here: it is measured again
// before it is sent. false when it cannot be opened (said).
bool add_as_is(const PlaylistSong &s, const UploadPlan &plan, bool when_sent, UploadRow *row) {
  auto src = std::make_shared<PcFileSource>();
  const AudioProbe &a = plan.probe;
  if (when_sent && plan.kind == UPLOAD_AUDIO && a.format == AUDIO_MPEG && plan.length >= 0 &&
      plan.offset == static_cast<int64_t>(a.audio_start)) {
    const unsigned char head[4] = {static_cast<unsigned char>(a.first_header >> 24),
                                   static_cast<unsigned char>(a.first_header >> 16),
                                   static_cast<unsigned char>(a.first_header >> 8),
                                   static_cast<unsigned char>(a.first_header)};
    src->Expect(*cRio, s.path.c_str(), s.name.c_str(), plan.offset, plan.length,
                static_cast<int64_t>(a.size), head);
  } else if (!src->Open(*cRio, s.path.c_str(), s.name.c_str(), plan.offset, plan.length)) {
    const int err = errno;
    cli_say_host("%s: %s", row->called.c_str(), strerror(err ? err : EIO));
    g_cli_failed = true;
    return false;
  }
  src->LeaveOut(upload_gaps(plan));
  src->Release();
  src->shown.clear();
  utf8_to_cp437(row->called.c_str(), &src->shown);
  src->ms = plan.probe.ms;
  row->source = src;
  return true;
}

// Adds song `s` of the argument, named `called` in messages (`host`: its
// host path), to the batch as the upload sends it: its audio frames (the
// tags stay on the PC), converted where the player cannot play it, or every
// byte. A file named as music without a stream in it, audio to convert
// under --no-convert, or a source found damaged (as it stands) is refused
// (said). false for a folder's file that is
// no music: it stays on the PC, said in folders.left_out.
bool add_song(const PlaylistSong &s, const std::string &called, const std::string &host,
              bool folder, const CliFolders &folders, const CliMusic &music, UploadBatch *batch) {
  UploadPlan plan;
  plan_upload(s.path.c_str(), called.c_str(), music.keep_tags, &plan);
  if (folder && !plan.music) {
    if (folders.left_out)
      folders.left_out->push_back(called +
                                  (is_playlist(s.name.c_str())
                                       ? ": a playlist, not a song (name it to sync its songs)"
                                       : ": not music"));
    return false;
  }
  UploadRow row;
  row.path = s.path;
  row.pc_name = host.substr(host.rfind('/') + 1);
  row.called = called;
  // Audio the player cannot play goes up converted (unless --no-convert),
  // and so does a file the probe does not know in a format ffmpeg reads.
  const bool converts = plan.converts && !(plan.kind == UPLOAD_NOT_AUDIO && music.as_is);
  if (converts && !batch->choice().refuse && !plan.damaged) {
    if (add_converted(s, plan, &row, batch)) batch->rows.push_back(row);
    return true;
  }
  if (plan.kind == UPLOAD_CONVERT || plan.kind == UPLOAD_UNPROBED || (converts && plan.damaged) ||
      (plan.kind == UPLOAD_NOT_AUDIO && !music.as_is)) {
    if (folders.never_stored && plan.kind != UPLOAD_UNPROBED) {
      folders.never_stored->push_back({plan.why, s.name});
      return true;
    }
    cli_say_host("%s: not copied", plan.why);
    g_cli_failed = true;
    return true;
  }
  if (add_as_is(s, plan, folders.open_when_sent, &row)) batch->rows.push_back(row);
  return true;
}

}  // namespace

void cli_add_songs(const char *arg, const CliFolders &folders, const CliMusic &music,
                   UploadBatch *batch) {
  std::string real;
  char why[600];
  if (!host_realpath(arg, &real, why, sizeof why)) {
    cli_say_host("%s", why);
    g_cli_failed = true;
    return;
  }
  const bool folder = host_is_dir(real.c_str());
  std::vector<PlaylistSong> listed;
  FolderListing in_folder;
  if (!songs_named(arg, real, folder, folders.recursive, &listed, &in_folder)) {
    g_cli_failed = true;
    return;
  }
  // A folder's files are named by the folder as typed and their path below it.
  std::string typed = arg;
  while (typed.size() > 1 && typed.back() == '/') typed.pop_back();
  if (typed == ".") typed.clear();
  const std::string real_below = real == "/" ? real : real + "/";
  size_t songs = 0;
  for (const PlaylistSong &s : listed) {
    // The upload takes the path in a buffer of dos::MAXPATH bytes.
    if (s.path.size() >= static_cast<size_t>(dos::MAXPATH)) {
      cli_refuse("the path of '%s' is too long", s.name.c_str());
      continue;
    }
    // Messages name the file as the user knows it: the word typed for a
    // file named alone, the folder typed and the path below it for a
    // folder's, the host path of a song a playlist holds; never the
    // program's own DOS form of it.
    std::string host;
    if (dos::host_path(s.path.c_str(), &host) != 0) host = s.name;
    std::string called = host;
    if (!folder && !is_playlist(arg)) {
      called = arg;
    } else if (folder && host.compare(0, real_below.size(), real_below) == 0) {
      const std::string rel = host.substr(real_below.size());
      called = typed.empty() ? rel : typed.back() == '/' ? typed + rel : typed + "/" + rel;
    }
    if (add_song(s, called, host, folder, folders, music, batch)) songs++;
  }
  for (const std::string &l : in_folder.links)
    if (folders.left_out)
      folders.left_out->push_back(typed + (typed.empty() || typed.back() == '/' ? "" : "/") + l +
                                  ": a link to a folder, not followed");
  if (folder && songs == 0) {
    cli_say_host("%s: no music files in this folder%s", arg,
                 in_folder.more_below ? " (-r takes its subfolders too)" : "");
    if (folders.need_music) g_cli_failed = true;
  }
}

void cli_print_upload(const UploadRow &r, const char *what) {
  if (!what) what = r.replaces >= 0 ? "replace" : "upload";
  printf("%s %s%s%s\n", what, cp437_to_utf8(r.name().c_str()).c_str(), cli_renamed_note(r).c_str(),
         cli_converted_note(r).c_str());
  fflush(stdout);
}

void cli_say_cut(const UploadBatch &b, const std::vector<size_t> &sent, const RoomVerdict &v,
                 bool lines) {
  const bool entries = v.full_at >= 0 && (v.short_at < 0 || v.full_at <= v.short_at);
  const int cut = entries ? v.full_at : v.short_at;
  if (cut < 0 || static_cast<size_t>(cut) >= sent.size()) return;
  for (size_t k = 0; lines && k < sent.size(); k++)
    cli_print_upload(b.rows[sent[k]], static_cast<int>(k) < cut ? nullptr : "does not fit");
  fflush(stdout);
  if (entries) {
    cli_say(TOO_MANY_FILES, DEV_ROWS);
    g_cli_failed = true;
    return;
  }
  const std::string first = cp437_to_utf8(b.rows[sent[static_cast<size_t>(cut)]].name().c_str());
  const size_t after = sent.size() - static_cast<size_t>(cut) - 1;
  char more[64] = "";
  if (after > 0)
    snprintf(more, sizeof more, " and the %zu song%s after it", after, after == 1 ? "" : "s");
  cli_say_host("not enough memory on device to upload '%s'%s (%lld KB missing)", first.c_str(),
               more, v.missing * (CRIO_SIZE_32KBLOCK / 1024));
  g_cli_failed = true;
}

const option HELP_ONLY[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};

const char UPLOAD_SHORT_OPTIONS[] = ":rh";

std::vector<option> cli_upload_options(const option *own) {
  static const option shared[] = {{"verify", no_argument, nullptr, 'v'},
                                  {"as-is", no_argument, nullptr, 'A'},
                                  {"keep-tags", no_argument, nullptr, 'K'},
                                  {"bitrate", required_argument, nullptr, OPT_BITRATE},
                                  {"no-convert", no_argument, nullptr, OPT_NO_CONVERT},
                                  {"level", required_argument, nullptr, OPT_LEVEL},
                                  {"recursive", no_argument, nullptr, 'r'},
                                  {"help", no_argument, nullptr, 'h'},
                                  {nullptr, 0, nullptr, 0}};
  std::vector<option> all;
  for (const option *o = own; o->name; o++) all.push_back(*o);
  for (const option *o = shared; o->name; o++) all.push_back(*o);
  all.push_back({nullptr, 0, nullptr, 0});
  return all;
}

CliUpload cli_upload_from_settings() {
  CliUpload u;
  u.music.keep_tags = setting(SETTING_KEEP_TAGS) != 0;
  u.convert = convert_choice_from_settings();
  return u;
}

int cli_upload_option(int c, const char *arg, CliUpload *u) {
  if (c == 'r') u->folders.recursive = true;
  if (c == 'v') WUBO_verify_writes(1);
  if (c == 'A') u->music.as_is = true;
  if (c == 'K') u->music.keep_tags = true;
  return cli_convert_option(c, arg, &u->convert);
}

namespace {

// The player names a command takes: every file with --all, else the words
// left. A word with a character the player's names cannot hold names no
// file: it is said not present, and the command then ends with 1.
std::vector<std::string> names_from(int argc, char **argv, bool all) {
  std::vector<std::string> v;
  if (all) {
    for (int i = 0; i < dev_rows(); i++) v.push_back(name[i]);
    return v;
  }
  for (int i = optind; i < argc; i++) {
    std::string n;
    if (cli_player_name(argv[i], &n)) {
      v.push_back(n);
      continue;
    }
    cli_say_host(
        "file '%s' not present on device (a player name cannot hold all of its "
        "characters: type the name ls shows)",
        argv[i]);
    g_cli_failed = true;
  }
  return v;
}

int cmd_get(int argc, char **argv) {
  static const option opts[] = {{"force", no_argument, nullptr, 'f'},
                                {"all", no_argument, nullptr, 'a'},
                                {"help", no_argument, nullptr, 'h'},
                                {nullptr, 0, nullptr, 0}};
  const char *into = nullptr;
  bool force = false, all = false;
  int status = CLI_OK;
  for (int c; (c = cli_next_option(argc, argv, ":C:fh", opts, &status)) != -1;) {
    if (c == -2) return status;
    if (c == 'C') into = optarg;
    if (c == 'f') force = true;
    if (c == 'a') all = true;
  }
  if (all == (optind < argc)) return cli_usage(all ? "--all takes no NAME" : "no NAME given");
  if (into) {
    std::string real;
    char why[600];
    if (!host_realpath(into, &real, why, sizeof why)) {
      cli_say_host("%s", why);
      return CLI_USAGE;
    }
    if (!host_is_dir(real.c_str()) || dos::enter_host_dir(real.c_str()) != 0) {
      cli_say_host("%s: not a directory", into);
      return CLI_USAGE;
    }
  }
  if ((status = cli_connect()) != CLI_OK) return status;

  std::vector<std::string> wanted;
  long blocks = 0;
  for (const std::string &n : names_from(argc, argv, all)) {
    char file[CRIO_SIZE_NAME + 1];
    char why[2 * CRIO_SIZE_NAME];
    if (!pc_file_name(n.c_str(), file, sizeof file, why, sizeof why)) {
      cli_refuse("%s", why);
    } else if (std::find(wanted.begin(), wanted.end(), file) != wanted.end()) {
      // The download takes the first file of a name: a second one is left, said.
      cli_refuse(all ? HELD_TWICE : "\"%s\" is named twice: copied once", file);
    } else if (!force && exist(file)) {
      cli_refuse("There is already at least one \"%s\" file on Disk (--force replaces it)", file);
    } else {
      wanted.push_back(file);
      int row = cli_device_row(n.c_str());
      if (row >= 0) blocks += static_cast<long>(size_align[row]);
    }
  }
  cli_progress_start(blocks, cli_progress_shown());
  for (const std::string &n : wanted) {
    if (cli_stopped(n)) break;
    const char *file = n.c_str();
    cli_progress_file(file);
    // --force replaces the PC's file only once the new copy is whole.
    const bool was_there = force && exist(file);
    const Download got = download_file(file);
    const int id = cRio->m_iIDError;
    if (got != DOWNLOAD_FAILED) cli_done("downloaded %s", file);
    if (got != DOWNLOAD_WHOLE) {
      cli_report();
      // A download that got as far as its PC file leaves none half written
      // (an old copy is back in its place); a whole copy read with a wrong
      // checksum is kept, as the screen keeps it.
      if (!was_there && got == DOWNLOAD_FAILED && id != CRIO_ERROR_FILENOTFOUND &&
          id != CRIO_ERROR_CORRUPT && id != CRIO_ERROR_OPEN)
        dos::remove(file);
    }
  }
  cli_progress_end();
  return cli_outcome();
}

int cmd_rm(int argc, char **argv) {
  static const option opts[] = {{"all", no_argument, nullptr, 'a'},
                                {"help", no_argument, nullptr, 'h'},
                                {nullptr, 0, nullptr, 0}};
  bool all = false;
  int status = CLI_OK;
  for (int c; (c = cli_next_option(argc, argv, ":h", opts, &status)) != -1;) {
    if (c == -2) return status;
    if (c == 'a') all = true;
  }
  if (all == (optind < argc)) return cli_usage(all ? "--all takes no NAME" : "no NAME given");
  if ((status = cli_connect()) != CLI_OK) return status;
  std::vector<std::string> deleted;
  for (const std::string &n : names_from(argc, argv, all)) {
    std::string file = n;  // the session's call takes a name it may write
    if (WUBO_delete_file(file.data(), 0))
      deleted.push_back(n);
    else
      cli_report();
  }
  // One store for all, as the screen's delete makes it; a file is gone once
  // that store is done.
  if (!deleted.empty() && !WUBO_store_dir()) {
    cli_say("Error while writing FAT on Rio ! (driver says: %s)", last_error);
    g_cli_failed = true;
    return cli_outcome();
  }
  for (const std::string &n : deleted) cli_done("deleted %s", n.c_str());
  return cli_outcome();
}

int cmd_format(int argc, char **argv) {
  static const option opts[] = {{"yes", no_argument, nullptr, 'y'},
                                {"help", no_argument, nullptr, 'h'},
                                {nullptr, 0, nullptr, 0}};
  bool yes = false;
  int status = CLI_OK;
  for (int c; (c = cli_next_option(argc, argv, ":yh", opts, &status)) != -1;) {
    if (c == -2) return status;
    if (c == 'y') yes = true;
  }
  if (optind < argc) return cli_usage("unexpected argument '%s'", argv[optind]);
  if (!yes && !host_isatty(0)) return cli_usage("without a terminal to ask, format needs --yes");
  if ((status = cli_connect(true)) != CLI_OK) return status;
  if (!yes) {
    fprintf(stderr, "%s: Initializing Rio will erase ALL data ! Are you sure ? [y/N] ", g_cli.prog);
    if (!cli_read_yes()) {
      cli_say("nothing erased");
      return CLI_FAILED;
    }
  }
  if (!WUBO_reset_rio()) cli_report();
  return cli_outcome();
}

// What put reads from its options beside those it shares with sync.
struct PutOptions {
  bool replace = false;  // --replace: a player file of a song's name is replaced
  bool dry = false;      // --dry-run: the plan is printed, nothing is sent
  bool json = false;     // --json: the dry run's plan as one JSON document
};

// The put's options: -1 to go on, else the status to end with.
int put_options(int argc, char **argv, PutOptions *o, CliUpload *u) {
  static const option own[] = {{"replace", no_argument, nullptr, 'R'},
                               {"dry-run", no_argument, nullptr, 'n'},
                               CLI_JSON_OPTION,
                               {nullptr, 0, nullptr, 0}};
  static const std::vector<option> opts = cli_upload_options(own);
  char shorts[16];
  snprintf(shorts, sizeof shorts, "%sn", UPLOAD_SHORT_OPTIONS);
  int status = CLI_OK;
  for (int c; (c = cli_next_option(argc, argv, shorts, opts.data(), &status)) != -1;) {
    if (c == -2) return status;
    if (c == 'R') o->replace = true;
    if (c == 'n') o->dry = true;
    if (c == OPT_JSON) o->json = true;
    if ((status = cli_upload_option(c, optarg, u)) != CLI_OK) return status;
  }
  if (optind >= argc) return cli_usage("no FILE given");
  if (o->json && !o->dry) return cli_usage("--json goes with --dry-run");
  return -1;
}

// Takes off the batch the songs put refuses: one too large for the player,
// one whose name the player holds (without --replace); each said, and
// listed in `skip` as the plan names it ("x.mp3: too large for the player
// (40 MB, it holds 32 MB)").
void put_refusals(UploadBatch *batch, bool replace, std::vector<std::string> *skip) {
  for (size_t i = 0; i < batch->rows.size();) {
    UploadRow &r = batch->rows[i];
    const std::string shown = cp437_to_utf8(r.name().c_str());
    char why[256];
    bool refused = false;
    if (too_large_for_player(r.name().c_str(), r.bytes(), why, sizeof why)) {
      cli_refuse("%s", why);
      too_large_reason(r.bytes(), why, sizeof why);
      skip->push_back(shown + ": " + why);
      refused = true;
    } else if (exist_on_rio(r.name().c_str()) && !replace) {
      cli_refuse("There is already at least one \"%s\" file on Rio (--replace replaces it)",
                 r.name().c_str());
      skip->push_back(shown + ": a file of that name is on the player (--replace replaces it)");
      refused = true;
    }
    if (refused) {
      batch->leave_out(i);
      continue;
    }
    if (replace) r.replaces = replaced_row(r.name().c_str());
    i++;
  }
}

// true when the whole batch fits, each row in the place of the file it
// replaces; else false, with the plan up to the cut (not for `json`) and
// what is missing said when `say`.
bool put_fits(const UploadBatch &batch, bool say, bool json) {
  RoomVerdict v;
  if (batch.room(&v)) return true;
  if (!say) return false;
  std::vector<size_t> all(batch.rows.size());
  for (size_t i = 0; i < all.size(); i++) all[i] = i;
  cli_say_cut(batch, all, v, !json);
  return false;
}

// The dry run's plan as JSON, in sync's shape: a file --replace replaces is
// deleted (once its new copy is stored), the batch's rows are uploaded in
// their order, nothing is kept and the order stays.
void put_json(const UploadBatch &batch, const std::vector<std::string> &skip) {
  SyncPlan p;
  for (size_t i = 0; i < batch.rows.size(); i++) {
    const UploadRow &r = batch.rows[i];
    p.songs.push_back(i);
    p.kept_by.push_back(-1);
    if (r.replaces >= 0) p.doomed.push_back(r.replaces);
    p.sent.push_back({i, r.source->ConvertsAt(), r.bytes(), r.blocks()});
  }
  cli_plan_json(batch, p, skip);
}

int cmd_put(int argc, char **argv) {
  PutOptions o;
  CliUpload u = cli_upload_from_settings();
  u.folders.need_music = true;
  cli_convert_begin();
  int status = put_options(argc, argv, &o, &u);
  if (status >= 0) return status;
  if ((status = cli_connect()) != CLI_OK) return status;
  UploadBatch batch(u.convert);
  // What the plan leaves out, with the reason: a folder's files that are no
  // music, the songs the player can never take, those put refuses.
  std::vector<std::string> skip;
  std::vector<NeverStored> never;
  u.folders.left_out = &skip;
  u.folders.never_stored = &never;
  for (int i = optind; i < argc; i++) cli_add_songs(argv[i], u.folders, u.music, &batch);
  for (const NeverStored &n : never) {
    cli_say_host("%s: not copied", n.why.c_str());
    skip.push_back(n.why);
    g_cli_failed = true;
  }
  UploadNames names;
  cli_name_batch(&batch, &names);
  put_refusals(&batch, o.replace, &skip);
  if (o.dry && !o.json) {
    for (const std::string &k : skip) printf("skip %s\n", k.c_str());
    fflush(stdout);
  }
  // The room, at the rate chosen for the files converted on the way in,
  // every row measured exactly before the first is sent.
  std::vector<size_t> all;
  const bool fits = cli_settle(
      &batch, [&](bool say) { return put_fits(batch, say, o.json); },
      [&] {
        all.resize(batch.rows.size());
        for (size_t i = 0; i < all.size(); i++) all[i] = i;
        return all;
      });
  if (!fits) return CLI_FAILED;
  if (o.dry) {
    if (o.json) {
      put_json(batch, skip);
    } else {
      for (const UploadRow &r : batch.rows) {
        cli_say_lossy(r);
        cli_print_upload(r);
      }
    }
    return cli_outcome();
  }
  batch.start(all);
  cli_progress_start(batch.blocks(), cli_progress_shown());
  for (size_t i = 0; i < batch.rows.size(); i++) {
    const UploadRow &r = batch.rows[i];
    if (cli_stopped(r.name())) break;
    if (cli_name_lossy(r))
      cli_say_lossy(r);
    else if (!r.wanted.empty())
      cli_say_host("'%s' is stored as '%s'", r.called.c_str(),
                   cp437_to_utf8(r.name().c_str()).c_str());
    cli_progress_file(r.name().c_str());
    const int rc = batch.send(i, i + 1 < batch.rows.size(), cli_report);
    if (rc < 0 || batch.conversions().stopped()) break;
    if (rc > 0) cli_done("uploaded %s", r.name().c_str());
  }
  cli_progress_end();
  return cli_outcome();
}

int cmd_order(int argc, char **argv) {
  int status = CLI_OK;
  for (int c; (c = cli_next_option(argc, argv, ":h", HELP_ONLY, &status)) != -1;)
    if (c == -2) return status;
  if (optind >= argc) return cli_usage("no NAME given");
  if ((status = cli_connect()) != CLI_OK) return status;
  std::vector<int> order;
  const bool differs = cli_play_order(names_from(argc, argv, false), &order);
  if (g_cli_failed) return CLI_FAILED;  // a partly named order is not stored
  if (differs && !WUBO_order_files(order.data(), static_cast<int>(order.size()))) cli_report();
  return cli_outcome();
}

// A row of ls -l: the play time and bit rate the record knows of the file,
// else the player's figures ("-" where they are no MPEG header), then the
// name, and after a tab "Artist - Title" where the record knows its tags.
void ls_music_row(int i, const std::string &shown) {
  StoredMusic m;
  const bool audio = stored_music(i, &m) != 0;
  char t[16] = "-", rate[16] = "-";
  if (audio && m.ms > 0) audio_time_text(m.ms, t, sizeof t);
  if (audio && m.kbps > 0) snprintf(rate, sizeof rate, "%dk", m.kbps);
  printf("%2d %9ld %4lu %7s %5s %s%s%s\n", i + 1, dev_size(i), size_align[i], t, rate,
         shown.c_str(), m.label.empty() ? "" : "\t", m.label.c_str());
}

// ls --json: the figures of ls -l, play time in seconds and bit rate in
// kbit/s (null where unknown), and the tags of the files the record knows.
void ls_json(int rows) {
  JsonOut j(stdout);
  j.begin_object();
  j.begin_array("files");
  for (int i = 0; i < rows; i++) {
    StoredMusic m;
    const bool audio = stored_music(i, &m) != 0;
    j.begin_object();
    j.number("number", i + 1);
    j.string("name", cp437_to_utf8(name[i]));
    j.number("bytes", dev_size(i));
    j.number("blocks", static_cast<long long>(size_align[i]));
    if (audio && m.ms > 0)
      j.thousandths("seconds", m.ms);
    else
      j.null("seconds");
    if (audio && m.kbps > 0)
      j.number("kbps", m.kbps);
    else
      j.null("kbps");
    if (const RecordEntry *e = record_find(name[i], static_cast<uint32_t>(size[i]), props[i])) {
      j.begin_object("tags");
      j.string("artist", e->artist);
      j.string("title", e->title);
      j.string("album", e->album);
      if (e->track > 0)
        j.number("track", e->track);
      else
        j.null("track");
      j.end_object();
    }
    j.end_object();
  }
  j.end_array();
  j.number("used_kb", used);
  j.number("free_kb", remaining);
  j.end();
}

int cmd_ls(int argc, char **argv) {
  static const option opts[] = {
      CLI_JSON_OPTION, {"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
  bool names_only = false, music = false, json = false;
  int status = CLI_OK;
  for (int c; (c = cli_next_option(argc, argv, ":1lh", opts, &status)) != -1;) {
    if (c == -2) return status;
    if (c == '1') names_only = true;
    if (c == 'l') music = true;
    if (c == OPT_JSON) json = true;
  }
  if (optind < argc) return cli_usage("unexpected argument '%s'", argv[optind]);
  if (json && (names_only || music)) return cli_usage("--json takes neither -1 nor -l");
  if ((status = cli_connect()) != CLI_OK) return status;
  int rows = dev_rows();
  if (json) {
    ls_json(rows);
    return CLI_OK;
  }
  // A header for a person reading it; a script reading a pipe or file gets
  // the rows alone, as before.
  if (!names_only && host_isatty(1)) {
    if (music)
      printf("%2s %9s %4s %7s %5s %s\n", "#", "bytes", "blks", "time", "rate", "name");
    else
      printf("%2s %9s %4s %s\n", "#", "bytes", "blks", "name");
  }
  for (int i = 0; i < rows; i++) {
    std::string shown = cp437_to_utf8(name[i]);
    if (names_only)
      printf("%s\n", shown.c_str());
    else if (music)
      ls_music_row(i, shown);
    else
      printf("%2d %9ld %4lu %s\n", i + 1, dev_size(i), size_align[i], shown.c_str());
  }
  if (!names_only) printf("%d file(s), %d KB used, %d KB free\n", rows, used, remaining);
  return CLI_OK;
}

}  // namespace

// The help of --level, as put and sync give it.
#define LEVEL_HELP                                                                 \
  "  --level off|track|album\n"                                                    \
  "                  the loudness of the copies: track brings each song to\n"      \
  "                  -16 LUFS, album gives a folder's songs the one gain that\n"   \
  "                  brings the folder there; a converted copy's true peak kept\n" \
  "                  under -1 dBTP, an MP3 sent as it is moved by whole steps\n"   \
  "                  of 1.5 dB, never to clip (default off, or the settings\n"     \
  "                  file's)\n"

const CliCommand cli_commands[] = {
    {"ls", "[-1 | -l | --json]",
     "Lists the player's files in play order: position, size in bytes, 32 KB blocks\n"
     "and name, then the file count and the memory used and free.\n"
     "\n"
     "  -1              names only, one a line\n"
     "  -l              with each file's play time and bit rate before the name\n"
     "                  (exact where the player's record knows the file, else from\n"
     "                  its first frame's header and size), and after a tab\n"
     "                  \"Artist - Title\" where the record knows its tags\n"
     "  --json          one JSON document: each file's number, name, bytes, blocks,\n"
     "                  seconds and kbps as -l gives them (null where unknown) and\n"
     "                  the tags the record knows, then used_kb and free_kb\n",
     cmd_ls},
    {"get", "NAME... [-C DIR] [--force] | --all [-C DIR] [--force]",
     "Downloads the named player files into DIR (default: the current directory),\n"
     "with the screen's rules: plain names only, nothing written outside DIR, no\n"
     "file created through a dangling link.\n"
     "\n"
     "  -C DIR          download into DIR\n"
     "  --force         replace a file of that name in DIR (else it is refused)\n"
     "  --all           every file on the player\n",
     cmd_get},
    {"put",
     "FILE|DIR|PLAYLIST... [-r] [--replace] [--dry-run [--json]]\n"
     "    [--verify] [--as-is] [--keep-tags] [--bitrate N|fit]\n"
     "    [--level off|track|album] [--no-convert]",
     "Uploads the files in the order given; a playlist (.m3u, .m3u8, .pls) stands\n"
     "for its songs, a folder for its songs (the files named as music or holding\n"
     "audio, by disc and track where tags give them, else in name order; its other\n"
     "files stay on the PC). Nothing is written\n"
     "unless the whole batch fits. A song goes up as its audio frames: its tags stay\n"
     "on the PC. Audio the player cannot play (FLAC, Ogg, Opus, WAV, AIFF, M4A, MP3\n"
     "above 256 kbit/s, ...) goes up converted to an MP3 of the same name with .mp3\n"
     "(44.1 kHz, constant bit rate), its size known before anything is sent; a\n"
     "converted file is kept in the cache and never converted twice. A file named\n"
     "as music that holds no MPEG audio stream is refused. The player's names are\n"
     "one list: a second song of one name (01.mp3 of two album folders) goes up as\n"
     "\"01 (2).mp3\", and a name over 99 bytes is shortened (\"01 Long~.mp3\").\n"
     "\n"
     "  -r, --recursive a folder's subfolders too, after its own songs, in name\n"
     "                  order (a link to a folder is not followed)\n"
     "  --replace       replace a player file of the same name (the old one is kept\n"
     "                  until the new one is stored); else the file is refused\n"
     "  -n, --dry-run   print the plan only, as sync prints it: skip (with the\n"
     "                  reason), upload or replace, each with the file it comes from\n"
     "                  when renamed and what it is converted from; nothing is sent\n"
     "  --json          with --dry-run: the plan as one JSON document, as sync's\n"
     "                  (a file --replace replaces is under delete)\n"
     "  --verify        read each block back after writing it; one that differs is\n"
     "                  sent again\n"
     "  --as-is         copy a file named as music that holds no MPEG audio stream\n"
     "                  as it is\n"
     "  --keep-tags     upload songs with their tags, byte for byte\n"
     "  --bitrate N     convert at N kbit/s (32, 40, 48, 56, 64, 80, 96, 112, 128,\n"
     "                  160, 192, 224, 256; default 128, or the settings file's)\n"
     "  --bitrate fit   convert at the highest of those rates at which the whole\n"
     "                  batch fits\n" LEVEL_HELP
     "  --no-convert    refuse audio the player cannot play instead\n",
     cmd_put},
    {"rm", "NAME... | --all",
     "Deletes the named player files, with one directory store.\n"
     "\n"
     "  --all           every file on the player\n",
     cmd_rm},
    {"order", "NAME...",
     "Sets the play order: the named files first, in that order, the others after\n"
     "them in their present order; one directory store, no file is sent again.\n",
     cmd_order},
    {"format", "[--yes]",
     "Initialises the player, also one whose directory is damaged: every file is\n"
     "erased. On a terminal it asks first; without one it needs --yes.\n"
     "\n"
     "  --yes           do not ask\n",
     cmd_format},
    {"sync",
     "DIR|PLAYLIST... [-r] [--dry-run [--json]] [--verify] [--as-is] [--keep-tags]\n"
     "    [--bitrate N|fit] [--level off|track|album] [--no-convert]",
     "Makes the player hold exactly the songs named, in that order: a folder's songs\n"
     "(the files named as music or holding audio) in album order, a playlist's songs\n"
     "in its order. A player file whose name, size and first four bytes match a song\n"
     "(its audio frames, as put sends them) is kept, the other files are deleted,\n"
     "the missing songs uploaded, then the order is stored. Nothing changes unless\n"
     "the result fits. Each action is printed: skip (a folder's file that is no\n"
     "music, a song the player can never store, with the reason), keep, delete,\n"
     "upload, order. A sync cut part-way leaves a sound directory, and running it\n"
     "again finishes the job. Nothing changes while a song named cannot be read.\n"
     "Audio the player cannot play is converted as put converts it; the match\n"
     "compares the converted file, so a second sync converts nothing and sends\n"
     "nothing, and the dry run says what would be converted and at which rate.\n"
     "\n"
     "  -n, --dry-run   print the actions only\n"
     "  --json          with --dry-run: the plan as one JSON document (skip, keep,\n"
     "                  delete, upload with each file's rate, bytes and blocks,\n"
     "                  order)\n"
     "  -r, --recursive a folder's subfolders too (album folders), after its own\n"
     "                  songs, in name order (a link to a folder is not followed)\n"
     "  --verify        read each block back after writing it; one that differs is\n"
     "                  sent again\n"
     "  --as-is         copy a file named as music that holds no MPEG audio stream\n"
     "                  as it is\n"
     "  --keep-tags     upload songs with their tags, byte for byte\n"
     "  --bitrate N     convert at N kbit/s (32, 40, 48, 56, 64, 80, 96, 112, 128,\n"
     "                  160, 192, 224, 256; default 128, or the settings file's)\n"
     "  --bitrate fit   convert at the highest of those rates at which the whole\n"
     "                  batch fits\n" LEVEL_HELP
     "  --no-convert    refuse audio the player cannot play instead\n",
     cli_sync},
    {"fill",
     "SOURCE... [--by album|shuffle|fresh] [--seed N] [--replace]\n"
     "    [--dry-run [--json]] [--bitrate N|fit|each] [--min-bitrate N]\n"
     "    [--level off|track|album] [--verify] [--as-is] [--keep-tags] [--no-convert]",
     "Puts on the player what it has room for of the songs the sources hold (folders\n"
     "with their subfolders, playlists, files), chosen by a rule, prints the plan and\n"
     "applies it. What is on the player stays, unless --replace. The plan has a line\n"
     "a song (keep or upload, the player name, the file it comes from, its rate,\n"
     "bytes and play time), a total line (songs, play time, bytes, the memory left\n"
     "free), then what was left out and why; its bytes are the bytes sent. The songs\n"
     "are named as put and sync name them, so a second fill finds the songs the\n"
     "first sent. Exit status 0 when the plan was applied, whatever it left out.\n"
     "\n"
     "  --by album      whole albums (a folder's songs) in the order of the folders'\n"
     "                  names; an album that does not fit is passed over for the\n"
     "                  next that does (the default, or the settings file's fill)\n"
     "  --by shuffle    songs at random\n"
     "  --by fresh      songs at random, those of the player's last three fills last\n"
     "  --seed N        the shuffle's seed: the same seed, the same shuffle\n"
     "  --replace       plan from an empty player: its other files are deleted, the\n"
     "                  songs chosen that it holds stay and are not sent again\n"
     "  -n, --dry-run   print the plan only\n"
     "  --json          with --dry-run: the plan as one JSON document\n"
     "  --bitrate N     convert at N kbit/s (as put; default 128, or the settings\n"
     "                  file's)\n"
     "  --bitrate fit   convert at the highest rate at which nothing is left out for\n"
     "                  room, never under --min-bitrate\n"
     "  --bitrate each  a rate per converted song: first fit's, then the room left\n"
     "                  raises the songs of the lowest rate first, a step at a time\n"
     "  --min-bitrate N the lowest rate fit and each choose (default 96, or the\n"
     "                  settings file's min-bitrate)\n"
     "  --level off|track|album\n"
     "                  the loudness of the copies, as put levels them (default\n"
     "                  off, or the settings file's)\n"
     "  --verify        read each block back after writing it\n"
     "  --as-is         copy a file named as music that holds no MPEG audio stream\n"
     "                  as it is\n"
     "  --keep-tags     upload songs with their tags, byte for byte\n"
     "  --no-convert    refuse audio the player cannot play instead\n",
     cli_fill},
    {"check", "[--json]",
     "Reads every file on the player and says, per file, the blocks whose checksums\n"
     "or chain links are wrong, or for sound blocks whether they hold an MPEG stream\n"
     "the player plays (\"ok 3:38 128k\", \"blocks sound, not an MPEG audio stream\");\n"
     "checks the directory's counts, usage table and chains. Exit status 0 only when\n"
     "every block is sound.\n"
     "\n"
     "  --json          one JSON document: the directory's verdict, then per file its\n"
     "                  number, name, whether its blocks are sound, and what is\n"
     "                  wrong or what the player makes of it\n",
     cli_check},
    {"salvage", "[--yes]",
     "When the player's directory is damaged and no copy of it is kept on this PC\n"
     "(--restore stores a kept one), reads every block and finds the files again\n"
     "from the links each block carries, as RECOVERED-01.mp3, ... , each as long as\n"
     "its whole blocks. No data block is written. On a terminal it asks before it\n"
     "stores the new directory; without one it needs --yes.\n"
     "\n"
     "  --yes           store the new directory without asking\n",
     cli_salvage},
    {"info", "FILE|DIR... [--bitrate N] [--no-convert] [--loudness] [--json]",
     "Says what each PC file holds as music, without a player: format, sample rate,\n"
     "channels, bit rate, play time, tags, where the audio lies between the tags\n"
     "(only the audio is uploaded), the loudness where the library index knows it\n"
     "(\"loudness: -9.8 LUFS, peak +0.4 dBTP\") and the verdict: plays, convert\n"
     "(audio the player cannot play as it is, and why) or not audio; for a file to\n"
     "convert, what an upload makes of it (\"becomes: a.mp3, MPEG-1 Layer III,\n"
     "44100 Hz, joint stereo, 128 kbit/s, 3:45, 3600457 bytes\"). Exit status 1 when\n"
     "any file would not play as it is. A folder (with its subfolders) is counted\n"
     "per folder and in total: songs, play time, and blocks on the player as an\n"
     "upload sends them (songs to convert at --bitrate), at 128 kbit/s, and at the\n"
     "highest rate at which they fit (as --bitrate fit), and whether they fit the\n"
     "player as it stands (the player is looked for; without one the fit is not\n"
     "known).\n"
     "\n"
     "  --bitrate N     the rate of the conversion said (default 128, or the\n"
     "                  settings file's)\n"
     "  --no-convert    say that an upload would refuse it\n"
     "  --loudness      measure each song's loudness (EBU R128, and its true peak)\n"
     "                  where the index does not know it, and keep it there (so\n"
     "                  does a level in effect: the settings file's track or album)\n"
     "  --json          one JSON document: per file and per folder what the text\n"
     "                  says, as fields\n",
     cli_info},
    {"config", "[--bitrate N|fit] [--keep-tags]",
     "Prints each setting in effect as a line of the settings file\n"
     "($XDG_CONFIG_HOME/zuna/zuna.conf, else ~/.config/zuna/zuna.conf), with where\n"
     "it came from: the default, the file and its line, or an option. The file\n"
     "holds lines \"key = value\" and # comments; an option beats it. The keys:\n"
     "bitrate (32 ... 256 or fit), min-bitrate (32 ... 256), level (off, track or\n"
     "album), fill (album, shuffle or fresh), keep-tags (yes or no) and link\n"
     "(normal or uhs, the link from the first read on, for a command and on the\n"
     "screen). A line the program cannot use is named with its line number and\n"
     "its setting keeps the default.\n"
     "\n"
     "  --bitrate N|fit the setting as put and sync take it\n"
     "  --keep-tags     the setting as put and sync take it\n",
     cli_config},
    {nullptr, nullptr, nullptr, nullptr},
};
