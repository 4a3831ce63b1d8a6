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
#include "app/upload_names.h"

struct UploadSource;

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
extern CliMusic g_cli_music;

/// One song for the player: where it is, what the player calls it, and what
/// its entry will hold.
struct CliSong {
  std::string path;                      // DOS path
  std::string name;                      // player name (CP437)
  long long bytes;                       // the source's size
  unsigned char property[4];             // the source's first four bytes, reversed
  std::string pc_name;                   // the PC file's own name (UTF-8)
  std::string called;                    // the file as messages name it (UTF-8)
  std::shared_ptr<UploadSource> source;  // measured once, sent as measured
  std::string wanted;  // the player name before the batch's name rule changed it, or ""
};
/// true when the player name of `s` is not its PC name: the player's
/// character set lacks some of its characters (each then a '?').
bool cli_name_lossy(const CliSong &s);
/// Says that song `s` is stored under a name that lost characters, when it is.
void cli_say_lossy(const CliSong &s);
/// The songs of `songs` with their player names by the batch's rule
/// (app/upload_names.h), given in their order after the names `names` holds:
/// a second song of one PC file under one name is said to be named twice
/// and left out (the command then ends with 1).
std::vector<CliSong> cli_name_batch(const std::vector<CliSong> &songs, UploadNames *names);
/// " from Live/01 Intro.mp3" for a song the name rule renamed, else "".
std::string cli_renamed_note(const CliSong &s);
/// The play order that puts the player files `names` first, in that order
/// (for each name the first row of that name not yet taken), then the other
/// rows in their present order, in `order` (a device row per entry). A name
/// the player does not hold, or holds fewer times than it is named, is said
/// and left out (the command then ends with 1). true when the order differs
/// from the present one.
bool cli_play_order(const std::vector<std::string> &names, std::vector<int> *order);
/// How put and sync take a folder named.
struct CliFolders {
  bool recursive = false;   // -r: the songs of its subfolders too
  bool need_music = false;  // a folder without a song is said and marks the command failed
  // Where what a folder holds but does not upload is listed, as messages
  // name it and why ("music/cover.jpg: not music"); null: it is left out
  // without a word.
  std::vector<std::string> *left_out = nullptr;
};
/// Appends the songs one argument stands for: a playlist's songs, a file, or
/// a folder's songs: its files named as music or holding audio, in name
/// order (then, with `recursive`, its subfolders' the same way); its other
/// files are left out. Each that cannot be used is said and marks the
/// command failed.
void cli_add_songs(const char *arg, const CliFolders &folders, std::vector<CliSong> *songs);

// Conversion on the way in (app/cli_convert.cpp): put, sync and info take
// --bitrate N|fit and --no-convert.
constexpr int OPT_BITRATE = 'B';
constexpr int OPT_NO_CONVERT = 'N';
/// Reads conversion option `c` (value `arg`) into g_convert: CLI_OK, or the
/// usage status after saying why. Other ids: CLI_OK.
int cli_convert_option(int c, const char *arg);
/// A command's conversions start afresh: the default choices, no batch, the
/// progress line while the link waits.
void cli_convert_begin();
/// The converted songs' sizes and property bytes, from their sources again
/// (after a change of rate, or once converted).
void cli_convert_refresh(std::vector<CliSong> *songs);
/// Checks the room with `fits(say)` at the rate chosen, or, for --bitrate fit,
/// at the highest standard rate at which it fits (set for the batch); `say`
/// is true for the check whose shortfall is to be said. true when it fits.
bool cli_convert_fit(std::vector<CliSong> *songs, const std::function<bool(bool)> &fits);
/// Starts converting the songs of `sent` (those the player lacks); the
/// other converted songs are left out.
void cli_convert_start(const std::vector<const CliSong *> &sent, const std::vector<CliSong> &all);
/// " (converted from a.flac at 128 kbit/s)" for a converted song, else "".
std::string cli_converted_note(const CliSong &s);

/// The sync command (app/cli_sync.cpp).
int cli_sync(int argc, char **argv);
/// The check command (app/cli_check.cpp).
int cli_check(int argc, char **argv);
/// The salvage command (app/cli_check.cpp).
int cli_salvage(int argc, char **argv);
/// The info command: what PC files hold as music, no player needed.
int cli_info(int argc, char **argv);
