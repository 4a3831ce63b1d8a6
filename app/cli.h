// The command line of both programs: ls, get, put, rm, order, format and
// sync, on the same session and link code as the screen. A command never
// touches the screen and runs without a terminal.
#pragma once

#include <getopt.h>

#include <cstddef>

#include "platform/cmdline.h"
#include "session/session.h"

/// Exit statuses of a command (a signal gives 128 + its number).
enum CliStatus {
  CLI_OK = 0,         // all done
  CLI_FAILED = 1,     // some item failed; the others were done
  CLI_USAGE = 2,      // bad command line
  CLI_NO_PLAYER = 3,  // no player, or no access to the port
};

/// What the program's own options asked of a command.
struct CliOptions {
  const char *prog = "zuna";  // the program's name, the prefix of every message
  // --base (the LPT base to use without detection; 0 detects), --uhs (Ultra
  // High Speed link before any transfer), --quiet (no progress line),
  // --verbose (each file named as it is done), --restore (restore a kept
  // directory without asking).
  CmdlineCommon common;
};

/// zuna's --help text.
extern const char *const ZUNA_HELP;

/// Parses zuna's options (they end at the first other word, the COMMAND):
/// 1 to run, with the COMMAND's index in argv in `*command` (0 for none);
/// 0 a bad option, with one line for stderr in `msg`; 2 --help or
/// --version, with the text for stdout in `msg`.
int cli_parse_zuna_options(int argc, char **argv, CliOptions *o, int *command, char *msg, size_t n);

/// The settings the program's options give (--uhs: link = uhs), over the
/// settings file's; every other option's setting forgotten.
void cli_settings_options(const CliOptions &o);
/// Writes each line of the settings file that could not be used on stderr,
/// after the program's name `prog`.
void cli_say_settings_problems(const char *prog);

/// Runs the command argv[0] with its arguments argv[1..argc-1] and returns
/// its exit status. The drives, the current directory and the port must be
/// set up; signal handlers installed (their signals are deferred to the next
/// block boundary while the command runs).
int cli_run(const CliOptions &o, int argc, char **argv);

// ---- What the commands share (app/cli*.cpp): the options in force, the
// answers to the session's questions, the messages and the way to the player.

/// The options the program was started with.
extern CliOptions g_cli;
/// Set when an item of the running command failed: its status is then 1.
extern bool g_cli_failed;
/// The salvage command's answers to the session's questions.
struct CliSalvage {
  bool on = false;     // the salvage command runs: look for the files
  bool yes = false;    // --yes: store what was found without asking
  bool asked = false;  // the player's directory was found damaged
};
extern CliSalvage g_cli_salvage;

/// Answers a question of the session's (its question hook while a command
/// runs), by `which` alone: yes when an option says so (--restore, salvage,
/// salvage --yes), else asked on a terminal, else no with the way to say yes.
int cli_ask(Question which, const char *question);
/// Reads the answer to a yes/no question from standard input: true for a
/// line that begins with y or Y.
bool cli_read_yes();
/// Writes one message line on stderr, prefixed with the program's name (the
/// CP437 of the system's texts shown as UTF-8).
void cli_say(const char *format, ...) __attribute__((format(printf, 1, 2)));
/// The same for a text of the host's, already UTF-8: words typed on the
/// command line, host paths.
void cli_say_host(const char *format, ...) __attribute__((format(printf, 1, 2)));
/// With --verbose, writes one line on stdout for an item done (`format` of a
/// CP437 name, shown as UTF-8), the progress line cleared first.
void cli_done(const char *format, const char *name) __attribute__((format(printf, 1, 0)));
/// Writes a usage error for the running command; returns CLI_USAGE.
int cli_usage(const char *format, ...) __attribute__((format(printf, 1, 2)));
/// getopt_long for the running command (every command takes -h/--help):
/// the next option, -1 at the end, or -2 when the command is to end with
/// `*status` (its help printed, or a usage error reported).
int cli_next_option(int argc, char **argv, const char *shortopts, const option *longopts,
                    int *status);
/// Finds the player (on --base, else by detection, asking nothing), reads its
/// directory and sets the link mode: CLI_OK, or CLI_NO_PLAYER with the reason
/// said. With `damaged_too` (format), a player whose directory is damaged is
/// found too, with no question about a kept copy or a salvage, and no device
/// list is filled.
int cli_connect(bool damaged_too = false);
/// A program's own options besides the shared ones (zuna-emu's --image,
/// --timing, --fault), taken after the command too where the command has no
/// option of that name: `opts` ends in a null entry; `take` is given each
/// one's id and value, 1 taken, else 0 with the reason in `why`.
void cli_set_program_options(const option *opts,
                             int (*take)(int id, const char *value, char *why, size_t n));
/// A program whose player is set up only when a command needs one (zuna-emu's
/// image): `attach` is called by cli_connect first, 0 or the exit status.
void cli_set_player_hook(int (*attach)());
