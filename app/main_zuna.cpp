// zuna: the file manager on the host's real parallel ports.
#include <unistd.h>

#include <cstdio>

#include "app/cli.h"
#include "app/mainloop.h"
#include "app/settings.h"
#include "app/upload_level.h"
#include "audio/libindex.h"
#include "devicelink/kept.h"
#include "devicelink/names_cache.h"
#include "platform/cmdline.h"
#include "platform/dos.h"
#include "platform/hostports.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "session/record.h"

int main(int argc, char **argv) {
  open_missing_std_fds();
  return_big_blocks_to_system();
  // Options first: a bad one is reported before the screen is touched.
  CliOptions o;
  int command = 0;
  char msg[2048];
  int rc = cli_parse_zuna_options(argc, argv, &o, &command, msg, sizeof msg);
  if (rc != 1) return cmdline_exit(rc, msg);

  install_signal_handlers();
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) {
    fprintf(stderr, "zuna: cannot read the working directory\n");
    return 2;
  }
  dos::set_drives(dos::host_drives());
  dos::enter_host_dir(cwd);
  // Each directory store keeps a copy on this PC, named by the player's port.
  kept_enable(nullptr);
  record_enable(nullptr);
  copy_gains_enable(nullptr);
  names_cache_enable(nullptr);
  settings_load();
  // What the probe learns of PC files is kept for the next command.
  library_index_enable(true);
  if (command != 0) {
    hostports_attach();
    cli_say_settings_problems(o.prog);
    return cli_run(o, argc - command, argv + command);
  }
  cli_settings_options(o);
  char why[256];
  if (!terminal_start(why, sizeof why)) {
    fprintf(stderr, "%s\n", why);
    return 2;
  }
  hostports_attach();
  zuna_main();
}
