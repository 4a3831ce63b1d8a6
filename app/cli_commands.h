// What the command line's commands share: their table, the options in force,
// the messages and the way to the player. Used by app/cli*.cpp only.
#pragma once

#include <getopt.h>

#include "app/cli.h"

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
/// The options the program was started with.
extern CliOptions g_cli;

/// Writes one message line on stderr, prefixed with the program's name (the
/// CP437 of the system's texts shown as UTF-8).
void cli_say(const char *format, ...) __attribute__((format(printf, 1, 2)));
/// Writes a usage error for the running command; returns CLI_USAGE.
int cli_usage(const char *format, ...) __attribute__((format(printf, 1, 2)));
/// getopt_long for the running command (every command takes -h/--help):
/// the next option, -1 at the end, or -2 when the command is to end with
/// `*status` (its help printed, or a usage error reported).
int cli_next_option(int argc, char **argv, const char *shortopts, const option *longopts,
                    int *status);
/// Finds the player (on --base, else by detection, asking nothing), reads its
/// directory and sets the link mode: CLI_OK, or CLI_NO_PLAYER with the reason
/// said.
int cli_connect();
