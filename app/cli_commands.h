// What the command line's commands share beside app/cli.h: their table and
// the helpers of their items, songs and names (app/cli_commands.cpp), and
// the commands that have a file of their own (app/cli_sync.cpp,
// app/cli_check.cpp). Used by app/cli*.cpp only.
#pragma once

#include <getopt.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/convert_up.h"
#include "app/sync_plan.h"
#include "app/upload_batch.h"
#include "app/upload_names.h"

class JsonOut;

/// One command: its name, its arguments as the usage line shows them, its
/// help text, and the function that runs it on argv (argv[0] the command).
struct CliCommand {
  const char *name;
  const char *args;
  const char *help;
  int (*run)(int argc, char **argv);
};

/// The commands, ended by an entry without name.
extern const CliCommand cli_commands[];
/// The options of a command that takes none but --help.
extern const option HELP_ONLY[];
/// Says the link's reason (last_error) for a failed item: the command then ends with 1.
void cli_report();
/// Says `format` with `what` for an item left out: the command then ends with 1.
void cli_refuse(const char *format, const char *what);
/// CLI_FAILED when an item failed, else CLI_OK.
int cli_outcome();
/// A player name typed on the command line (UTF-8), in the player's CP437:
/// true with it in `out`; false when the player's character set lacks one of
/// its characters (`out` then has a '?' in its place, which would stand for
/// another file's name: such a name names no player file).
bool cli_player_name(const char *typed, std::string *out);
/// The device list's row of the file named exactly `n`, or -1.
int cli_device_row(const char *n);
/// true when an end signal is pending: the batch ends before `next`, which is
/// said to be left undone.
bool cli_stopped(const std::string &next);
/// true when the progress line is to be shown: stderr a terminal, no --quiet.
bool cli_progress_shown();

/// The music options of put and sync.
struct CliMusic {
  bool as_is = false;      // --as-is: a file named as music without a stream goes as it is
  bool keep_tags = false;  // --keep-tags: songs go byte for byte, tags and all
};

/// true when the player name of row `r` is not its PC name: the player's
/// character set lacks some of its characters (each then a '?').
bool cli_name_lossy(const UploadRow &r);
/// Says that row `r` is stored under a name that lost characters, when it is.
void cli_say_lossy(const UploadRow &r);
/// Gives the rows of `batch` their player names by the batch's name rule
/// (app/upload_names.h), in their order after the names `names` holds; a
/// row `as_is` picks keeps its name, untaken. A second row of one PC file
/// (a playlist listing a song twice) is said to be named twice and taken
/// off the batch (the command then ends with 1). With `recorded`, a row
/// first gets back the name the player's record says its file went up under
/// (recorded_upload_name), when that name is free.
void cli_name_batch(UploadBatch *batch, UploadNames *names,
                    bool (*as_is)(const UploadRow &) = nullptr, bool recorded = false);
/// " from Live/01 Intro.mp3" for a row the name rule renamed, else "".
std::string cli_renamed_note(const UploadRow &r);
/// The play order that puts the player files `names` first, in that order
/// (for each name the first row of that name not yet taken), then the other
/// rows in their present order, in `order` (a device row per entry). A name
/// the player does not hold, or holds fewer times than it is named, is said
/// and left out (the command then ends with 1). true when the order differs
/// from the present one.
bool cli_play_order(const std::vector<std::string> &names, std::vector<int> *order);
/// Says a name the play order could not place (cli_play_order's words).
void cli_say_unplaced(const std::string &n);
/// How put and sync take a folder named.
/// A song the player can never take, as CliFolders lists it.
struct NeverStored {
  std::string why;   // "music/x.mp3 is not an MPEG audio stream"
  std::string name;  // its listed name (CP437)
};
struct CliFolders {
  bool recursive = false;   // -r: the songs of its subfolders too
  bool need_music = false;  // a folder without a song is said and marks the command failed
  // Where what a folder holds but does not upload is listed, as messages
  // name it and why ("music/cover.jpg: not music"); null: it is left out
  // without a word.
  std::vector<std::string> *left_out = nullptr;
  // Where the songs the player can never take (a text file named x.mp3, audio
  // to convert under --no-convert) are listed, so that the rest goes; null:
  // each is refused (said, the command failed).
  std::vector<NeverStored> *never_stored = nullptr;
  // Songs that go as they are are opened only once chosen to be sent (sync
  // and fill send a part of what they gather; a song they keep or leave out
  // is never opened), where the probe gives their figures.
  bool open_when_sent = false;
};
/// Appends to `batch` the songs one argument stands for: a playlist's songs,
/// a file, or a folder's songs: its files named as music or holding audio, in
/// name order (then, with `recursive`, its subfolders' the same way); its
/// other files are left out. Each song goes as the upload sends it (`music`:
/// as is, with its tags), a song to convert with its size estimated. Each that
/// cannot be used is said and marks the command failed.
void cli_add_songs(const char *arg, const CliFolders &folders, const CliMusic &music,
                   UploadBatch *batch);

/// What put and sync both read from their options.
struct CliUpload {
  CliFolders folders;
  CliMusic music;
  ConvertChoice convert;
};
/// What put and sync take before their options: the settings' rate and
/// whether songs keep their tags.
CliUpload cli_upload_from_settings();
/// The long options of put and sync: `own` (ended by an entry without name)
/// and then those the two share, ended by an entry without name.
std::vector<option> cli_upload_options(const option *own);
/// The short options the two share.
extern const char UPLOAD_SHORT_OPTIONS[];
/// Reads shared option `c` (value `arg`) into `u`: CLI_OK, or the usage
/// status after saying why. Other ids: CLI_OK.
int cli_upload_option(int c, const char *arg, CliUpload *u);

/// --json, of ls, check, info and sync's dry run: one JSON document on stdout.
constexpr int OPT_JSON = 'J';
#define CLI_JSON_OPTION \
  { "json", no_argument, nullptr, OPT_JSON }

// Conversion on the way in (app/cli_convert.cpp): put, sync and info take
// --bitrate N|fit and --no-convert.
constexpr int OPT_BITRATE = 'B';
constexpr int OPT_NO_CONVERT = 'N';
constexpr int OPT_LEVEL = 'L';
/// Reads conversion option `c` (value `arg`) into `choice`: CLI_OK, or the
/// usage status after saying why. Other ids: CLI_OK.
int cli_convert_option(int c, const char *arg, ConvertChoice *choice);
/// A command's conversions show the progress line while the link waits.
void cli_convert_begin();
/// Chooses the batch's rate with `plan(say)` (which plans at the rate set and
/// says whether that fits, saying the shortfall when `say`), then measures
/// exactly the rows `chosen()` names and plans again until every one is
/// measured as planned. A row that cannot be measured is said ("x.flac
/// cannot be decoded: ...: not copied", the command then ends with 1, and
/// `*left_out` is set when given) and taken off the batch. true when the last plan fits; a plan
/// that does not fit is said from the estimates, nothing measured for it.
bool cli_settle(UploadBatch *batch, const std::function<bool(bool say)> &plan,
                const std::function<std::vector<size_t>()> &chosen, bool *left_out = nullptr);
/// " (converted from a.flac at 128 kbit/s)" for a converted row (", gain
/// -8.0 dB" in it under a level); under a level for a song that goes as it
/// is " (gain -4.5 dB)", " (gain +3.0 dB, held by its peak)" or " (gain not
/// changed: Layer II)"; else "".
std::string cli_converted_note(const UploadRow &r);
/// The row's gain under a level as those notes say it ("gain -4.5 dB",
/// "gain +3.0 dB, held by its peak", "gain not changed: Layer II"), "" for none.
std::string cli_gain_words(const UploadRow &r);
/// The row's gain in a --json plan: "gain_db" (null when no level changes
/// it), and "gain_unchanged" with the reason where a level cannot.
void cli_json_gain(JsonOut &j, const UploadRow &r);

/// Applies plan `p` of batch `b` (apply_plan), each step said on the way,
/// then the summary line ("2 kept, 1 deleted, 3 uploaded: ..."):
/// cli_outcome(), or CLI_FAILED when it ended early (app/cli_sync.cpp).
int cli_apply_plan(UploadBatch &b, const SyncPlan &p);
/// Says a batch that does not fit, before anything is sent: on stdout its
/// uploads `sent` (rows of `b`, in upload order) up to where `v` (the room
/// rule's verdict on them) cuts them, each as cli_print_upload prints it,
/// then each after the cut as "does not fit NAME"; on stderr what they miss
/// ("not enough memory on device to upload 'x.mp3' and the 8 songs after
/// it (3616 KB missing)"). The command then ends with 1. Without `lines`
/// (a plan asked for as JSON), stdout gets nothing.
void cli_say_cut(const UploadBatch &b, const std::vector<size_t> &sent, const RoomVerdict &v,
                 bool lines = true);
/// Prints a plan's line of row `r`: `what` (default "upload", or "replace"
/// for a row in the place of a player file), its player name, where a
/// renamed row comes from and what a converted one is converted from.
void cli_print_upload(const UploadRow &r, const char *what = nullptr);
/// Prints plan `p` of batch `b` as one JSON document (skip: `other` and the
/// plan's own skips, keep, delete, upload with each file's rate, bytes and
/// blocks, order), as sync's dry run gives it (app/cli_sync.cpp).
void cli_plan_json(const UploadBatch &b, const SyncPlan &p, const std::vector<std::string> &other);
/// The sync command (app/cli_sync.cpp).
int cli_sync(int argc, char **argv);
/// The fill command (app/cli_fill.cpp).
int cli_fill(int argc, char **argv);
/// The check command (app/cli_check.cpp).
int cli_check(int argc, char **argv);
/// The salvage command (app/cli_check.cpp).
int cli_salvage(int argc, char **argv);
/// The info command: what PC files hold as music, no player needed.
int cli_info(int argc, char **argv);
/// The config command: the settings in effect (app/cli_config.cpp).
int cli_config(int argc, char **argv);
