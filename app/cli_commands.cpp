// The command line's commands on the player, each on the session functions
// and rules the screen's commands use.
#include "app/cli_commands.h"

#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "session/devlist.h"

namespace {

const option HELP_ONLY[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};

int cmd_ls(int argc, char **argv) {
  bool names_only = false;
  int status = CLI_OK;
  for (int c; (c = cli_next_option(argc, argv, ":1h", HELP_ONLY, &status)) != -1;) {
    if (c == -2) return status;
    if (c == '1') names_only = true;
  }
  if (optind < argc) return cli_usage("unexpected argument '%s'", argv[optind]);
  if ((status = cli_connect()) != CLI_OK) return status;
  int rows = dev_rows();
  for (int i = 0; i < rows; i++) {
    std::string shown = cp437_to_utf8(name[i]);
    if (names_only)
      printf("%s\n", shown.c_str());
    else
      printf("%2d %9lu %4lu %s\n", i + 1, size[i], size_align[i], shown.c_str());
  }
  if (!names_only) printf("%d file(s), %d KB used, %d KB free\n", rows, used, remaining);
  return CLI_OK;
}

}  // namespace

const CliCommand cli_commands[] = {
    {"ls", "[-1]",
     "Lists the player's files in play order: position, size in bytes, 32 KB blocks\n"
     "and name, then the file count and the memory used and free.\n"
     "\n"
     "  -1              names only, one a line\n",
     cmd_ls},
    {nullptr, nullptr, nullptr, nullptr},
};
