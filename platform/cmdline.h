// What the command lines of both programs share: getopt_long over the
// options before the COMMAND, the options every program takes (--base,
// --uhs, --quiet, --verbose, --restore, --help, --version) and the errors in
// the programs' words.
#pragma once

#include <getopt.h>

#include <cstddef>
#include <cstdint>

/// The shared options' values.
struct CmdlineCommon {
  uint16_t base = 0;     // --base; 0 when not given
  bool uhs = false;      // --uhs
  bool quiet = false;    // --quiet
  bool verbose = false;  // -v, --verbose
  bool restore = false;  // --restore
};

enum CmdlineId {
  CMDLINE_BASE = 1000,
  CMDLINE_UHS,
  CMDLINE_QUIET,
  CMDLINE_VERBOSE,
  CMDLINE_RESTORE,
  CMDLINE_HELP,
  CMDLINE_VERSION
};

/// The shared options' entries, for the end of a program's getopt_long table.
// clang-format off
#define CMDLINE_COMMON_OPTIONS                          \
  {"base", required_argument, nullptr, CMDLINE_BASE},   \
  {"uhs", no_argument, nullptr, CMDLINE_UHS},           \
  {"quiet", no_argument, nullptr, CMDLINE_QUIET},       \
  {"verbose", no_argument, nullptr, CMDLINE_VERBOSE},   \
  {"restore", no_argument, nullptr, CMDLINE_RESTORE},   \
  {"help", no_argument, nullptr, CMDLINE_HELP},         \
  {"version", no_argument, nullptr, CMDLINE_VERSION},   \
  {nullptr, 0, nullptr, 0}
// clang-format on

/// The help lines of the shared options, after a program's own.
#define CMDLINE_COMMON_HELP                                                           \
  "  --uhs           the Ultra High Speed link from the first read on, for a\n"       \
  "                  command and the screen (default normal, or the settings\n"       \
  "                  file's link); a 32 KB block on the hardware: read in\n"          \
  "                  0.21-0.25 s (normal 2.4-2.8 s), written in 0.20-0.23 s\n"        \
  "                  (normal 0.32-0.38 s)\n"                                          \
  "  --quiet         a command shows no progress line\n"                              \
  "  -v, --verbose   a command names each file as it is done (put, get, sync, rm)\n"  \
  "  --restore       a command restores a directory kept on this PC when the\n"       \
  "                  player's was not stored completely (else a terminal is asked)\n" \
  "  -h, --help      show this text and exit\n"                                       \
  "  -V, --version   show the version and exit\n"

/// The next option of the program `prog` before its COMMAND (restart with
/// optind = 0): a program's own option id (its value in optarg); -1 when the
/// options end (the COMMAND, if any, at argv[optind]); -2 when the program is
/// to end with `*status`: 0 for a bad option (one line in `msg`, for
/// stderr), 2 for --help or --version (the text in `msg`, for stdout). The
/// shared options are taken into `common` on the way.
int cmdline_next(int argc, char **argv, const option *opts, const char *prog, const char *help,
                 CmdlineCommon *common, char *msg, size_t n, int *status);
/// Takes --base's `value` into `*base`: 1, else 0 with the reason in `why`.
int cmdline_base(const char *value, uint16_t *base, char *why, size_t n);
/// Ends a program its options stopped, by the result `rc` of its parse: 0 a
/// bad option (`msg` on stderr, status 2), 2 --help or --version (`msg` on
/// stdout, status 0). Returns the exit status.
int cmdline_exit(int rc, const char *msg);
