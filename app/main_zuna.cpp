// zuna: the file manager on the host's real parallel ports.
#include <unistd.h>

#include <cstdio>

#include "app/mainloop.h"
#include "platform/dos.h"
#include "platform/hostports.h"
#include "platform/process.h"
#include "platform/terminal.h"

int main() {
  install_signal_handlers();
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) {
    fprintf(stderr, "zuna: cannot read the working directory\n");
    return 2;
  }
  dos::set_drives(dos::host_drives());
  dos::enter_host_dir(cwd);
  char why[256];
  if (!terminal_start(why, sizeof why)) {
    fprintf(stderr, "%s\n", why);
    return 2;
  }
  hostports_attach();
  zuna_main();
}
