// Finding the player: the three standard LPT bases, tried in a fixed order;
// the first whose directory can be read is the player's.
#include "session/detect.h"

#include <cstdio>
#include <cstring>

#include "devicelink/crio.h"
#include "platform/console.h"
#include "platform/process.h"
#include "session/devlist.h"
#include "session/session.h"
#include "ui/msgbox.h"

namespace {

struct RioBase {
  int base;
  const char *message;
};

const RioBase rio_bases[] = {
    {0x378, "Looking For RIO PMP300, Please, Wait... (0x378)"},
    {0x3BC, "Looking For RIO PMP300, Please, Wait... (0x3BC)"},
    {0x278, "Looking For RIO PMP300, Please, Wait... (0x278)"},
};

// The last failure was that the base holds no port at all. A port that is
// there but cannot be reached (no permission, held by the printer driver)
// is a base that has a port: its reason is the one the user needs.
bool holds_no_port() {
  return cRio->m_iIDError == CRIO_ERROR_NOPORT;
}

}  // namespace

int damaged_rio_base = 0;

char get_rio_add(bool damaged_too) {
  damaged_rio_base = 0;
  for (int i = 0; i < DEV_ROWS; i++) {
    scroll[i] = 0;
    choosen[i] = -1;
  }
  // When no base answers, the reason given is the last one from a base that
  // has a port: that a base holds no port at all says nothing about the player
  // (a PC with one port would always hear "no parallel port" from 0x278).
  char reason[sizeof last_error] = "";
  bool port_seen = false;
  for (const RioBase &b : rio_bases) {
    GUI_box("%s", b.message);
    // Shown by the link's waits once a frame has passed: a player that
    // answers at once goes straight to the main screen, a base with no port
    // fails before anyone could read its box, and a slow read or a player
    // that does not answer keeps the box in view.
    console_present_later();
    WUBO_open_port(b.base);
    if (damaged_too ? WUBO_rio_answers() : WUBO_list_rio()) return 1;
    if (cRio->m_iIDError == CRIO_ERROR_CORRUPT && damaged_rio_base == 0) damaged_rio_base = b.base;
    if (holds_no_port()) continue;
    port_seen = true;
    snprintf(reason, sizeof reason, "%s", last_error);
  }
  if (port_seen)
    snprintf(last_error, sizeof last_error, "%s", reason);
  else
    // No base holds a port: the system knows none, which is what to mend.
    snprintf(last_error, sizeof last_error,
             "no parallel port found (0x378, 0x3BC, 0x278 tried): enable one in the firmware "
             "set-up or load its driver (modprobe parport_pc)");
  return 0;
}

void detect_until_found() {
  while (!get_rio_add()) {
    // A player whose damaged directory was neither restored nor salvaged can
    // be initialised here, as format does on the command line: the retry
    // question alone would recommend it with no way to do it.
    if (damaged_rio_base != 0 &&
        GUI_box_yes_no("Rio directory is damaged. Initialize Rio ?\nInitializing Rio will erase "
                       "ALL data !")) {
      WUBO_open_port(damaged_rio_base);
      if (WUBO_reset_rio() && WUBO_list_rio()) return;
    }
    if (!GUI_box_yes_no("Error: %s ! Is Rio PMP300 connected and LPT port ready ???\nIf yes, "
                        "PORT ACCESS in zuna(1) says how to make the port usable.\nRetry "
                        "detection ?",
                        last_error))
      dos::exit(1);
  }
}
