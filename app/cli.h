// The command line of both programs: ls, get, put, rm, order, format and
// sync, on the same session and link code as the screen. A command never
// touches the screen and runs without a terminal.
#pragma once

#include <cstddef>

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
  int base = 0;               // LPT base to use without detection; 0 detects
  bool uhs = false;           // Ultra High Speed link before any transfer
  bool quiet = false;         // no progress line
  bool restore = false;       // restore a kept directory without asking
};

/// zuna's --help text.
extern const char *const ZUNA_HELP;

/// Parses zuna's options (they end at the first other word, the COMMAND):
/// 1 to run, with the COMMAND's index in argv in `*command` (0 for none);
/// 0 a bad option, with one line for stderr in `msg`; 2 --help or
/// --version, with the text for stdout in `msg`.
int cli_parse_zuna_options(int argc, char **argv, CliOptions *o, int *command, char *msg, size_t n);

/// Runs the command argv[0] with its arguments argv[1..argc-1] and returns
/// its exit status. The drives, the current directory and the port must be
/// set up; signal handlers installed (their signals are deferred to the next
/// block boundary while the command runs).
int cli_run(const CliOptions &o, int argc, char **argv);
