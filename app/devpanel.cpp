// The device panel model: re-reading both lists after a command, and the
// queries the copy and delete commands make on the device list.
#include "app/devpanel.h"

#include <algorithm>
#include <string>

#include "app/diskpanel.h"
#include "app/state.h"
#include "devicelink/names.h"
#include "platform/dos.h"
#include "platform/process.h"
#include "session/devlist.h"
#include "session/session.h"
#include "ui/msgbox.h"
#include "ui/screen.h"

// The disk panel's cursor after a re-read of the same directory: on the row
// of the same name, else on the row at its place (or the last one), so that
// a command or F7 never leaves it on another row than the user's. The
// window start stays where it was; the painter brings the cursor into view.
static void reread_disk() {
  std::string was = hd_listed_dir();
  std::string name = hd_name[hd_selec];
  int row = hd_selec, first = hd_start;
  get_diskfiles();
  if (was.empty() || was != hd_listed_dir()) return;
  int rows = hd_rows();
  if (rows == 0) return;
  int at = std::min(row, rows - 1);
  for (int i = 0; i < rows; i++)
    if (name == hd_name[i]) {
      at = i;
      break;
    }
  hd_selec = at;
  hd_start = std::min(first, at);
}

void refresh_all(int mode) {
  setpage(0);
  if (mode == 0 || mode == 1) reread_disk();
  if (mode == 0 || mode == -1) {
    for (int i = 0; i < DEV_ROWS; i++) {
      scroll[i] = 0;
      choosen[i] = -1;
    }
    selec = 0;
    start = 0;
    GUI_box("Reading on Rio...");
    while (!WUBO_list_rio()) {
      if (!GUI_box_yes_no("Cannot access on Rio ! Do you want to retry ?")) dos::exit(0);
      GUI_box("Reading on Rio...");
    }
  }
  flush_keys();
}

int rio_selection_size() {
  int blocks = -1;
  int rows = dev_rows();
  for (int i = 0; i < rows; i++) {
    if (choosen[i] != 1) continue;
    if (blocks == -1) blocks = 0;
    blocks += static_cast<int>(size_align[i]);
  }
  return blocks;
}

int rio_selection_n() {
  int n = 0;
  int rows = dev_rows();
  for (int i = 0; i < rows; i++)
    if (choosen[i] == 1) n++;
  return n;
}

char exist_on_rio(const char *filename) {
  char found = 0;
  int rows = dev_rows();
  for (int i = 0; i < rows; i++)
    if (names_alike(name[i], filename)) found = 1;
  return found;
}

void reset_selec() {
  std::fill(hd_choosen.begin(), hd_choosen.end(), static_cast<signed char>(-1));
  for (int i = 0; i < DEV_ROWS; i++) choosen[i] = -1;
}
