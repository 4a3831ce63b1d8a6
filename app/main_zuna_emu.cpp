// zuna-emu: the file manager with an emulated player on a virtual parallel port.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/cli.h"
#include "app/mainloop.h"
#include "app/settings.h"
#include "app/upload_level.h"
#include "audio/libindex.h"
#include "devicelink/kept.h"
#include "devicelink/names_cache.h"
#include "emulator/options.h"
#include "emulator/player.h"
#include "platform/cmdline.h"
#include "platform/dos.h"
#include "platform/iobus.h"
#include "platform/process.h"
#include "platform/statefile.h"
#include "platform/terminal.h"
#include "session/record.h"

namespace {

EmuOptions o;

// The emulated player on its image, on the port of --base: 0 when it is
// there, else the exit status (the reason said). Once per run.
int attach_player() {
  static int status = -1;
  if (status >= 0) return status;
  // The player lives for the whole run, like the link object.
  char why[512];
  // A command's words may have named the port or the image.
  if (g_cli.common.base) o.base = g_cli.common.base;
  if (!o.image[0] && !emu_default_image(o.image, sizeof o.image, why, sizeof why)) {
    fprintf(stderr, "zuna-emu: %s\n", why);
    return status = 2;
  }
  bool busy = false;
  EmulatedPlayer *player = EmulatedPlayer::on_image(o.base, o.image, why, sizeof why, &busy);
  if (!player) {
    fprintf(stderr, "zuna-emu: %s\n", why);
    // Another zuna-emu holds the player: as for a port another program
    // holds, the player cannot be reached (3), not a bad command line (2).
    return status = busy ? CLI_NO_PLAYER : 2;
  }
  player->set_real_timing(o.real_timing);
  // Each directory store keeps a copy on this PC, named by the image file.
  std::string who;
  if (host_absolute(o.image, &who)) {
    kept_enable(who.c_str());
    names_cache_enable(who.c_str());
    record_enable(who.c_str());
    copy_gains_enable(who.c_str());
  }
  player->faults = o.faults;
  iobus_attach(o.base, 3, player);
  return status = 0;
}

// zuna-emu's own options after the command.
int take_option(int id, const char *value, char *why, size_t n) {
  return emu_take_option(id, value, &o, why, n);
}

}  // namespace

int main(int argc, char **argv) {
  open_missing_std_fds();
  return_big_blocks_to_system();
  set_program_name("zuna-emu");
  // Options first: a bad one is reported before the screen is touched.
  char msg[8192];
  int rc = emu_parse_options(argc, argv, &o, msg, sizeof msg);
  if (rc != 1) return cmdline_exit(rc, msg);

  // First, so that a file size limit fails a write instead of killing the
  // program while the player's flash is set up.
  install_signal_handlers();
  // A command reaches the player only when it needs one (info, --help and a
  // usage error never open the image, nor wait on another zuna-emu's); the
  // screen from the start.
  if (o.command == 0 && (rc = attach_player()) != 0) return rc;

  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) {
    fprintf(stderr, "zuna-emu: cannot read the working directory\n");
    return 2;
  }
  dos::set_drives(dos::host_drives());
  dos::enter_host_dir(cwd);
  CliOptions c;
  c.prog = "zuna-emu";
  c.common = o.common;
  settings_load();
  // What the probe learns of PC files is kept for the next command, whether
  // or not it reaches the player (info never does).
  library_index_enable(true);
  if (o.command != 0) {
    cli_say_settings_problems(c.prog);
    cli_set_player_hook(attach_player);
    cli_set_program_options(EMU_OPTIONS, take_option);
    return cli_run(c, argc - o.command, argv + o.command);
  }
  cli_settings_options(c);
  char why[512];
  if (!terminal_start(why, sizeof why)) {
    fprintf(stderr, "%s\n", why);
    return 2;
  }
  zuna_main();
}
