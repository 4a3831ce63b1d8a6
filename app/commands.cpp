// The smaller commands of the key loop: delete on either side, initialise the
// player, change the drive, and invert or clear the marks of a panel.
#include "app/commands.h"

#include <cstdio>

#include "app/devpanel.h"
#include "app/diskpanel.h"
#include "app/state.h"
#include "devicelink/crio.h"
#include "platform/dos.h"
#include "session/devlist.h"
#include "session/session.h"
#include "ui/keys.h"
#include "ui/msgbox.h"
#include "ui/screen.h"

namespace {

constexpr int N_DRIVES = 26;

/// Counts the marked rows; with none, marks the cursor row (when it is a row) and counts it.
int marked_or_cursor(signed char *marks, int rows, int cursor, int table_rows) {
  int count = 0;
  for (int i = 0; i < rows; i++)
    if (marks[i] == 1) count++;
  if (count == 0) {
    if (cursor >= 0 && cursor < table_rows) marks[cursor] = 1;
    count = 1;
  }
  return count;
}

/// Asks whether to delete `count` entries: 1 for yes.
char confirm_delete(int count) {
  if (count > 1) return GUI_box_yes_no("Do you really want to delete those %i files ?", count);
  return GUI_box_yes_no("Do you really want to delete this file ?");
}

}  // namespace

void F_delete_on_rio() {
  setpage(0);
  int rows = dev_rows();
  int count = marked_or_cursor(choosen, rows, selec, DEV_ROWS);
  if (!confirm_delete(count)) {
    reset_selec();
    return;
  }
  for (int i = 0; i < rows; i++)
    if (choosen[i] == 1 && !WUBO_delete_file(name[i], 0)) GUI_box_ok("Error: %s", last_error);
  if (!WUBO_store_dir())
    GUI_box_ok("Error while writing FAT on Rio ! (driver says: %s)", last_error);
  refresh_all(0);
}

void F_delete_on_hd() {
  setpage(0);
  int rows = hd_rows();
  int count = marked_or_cursor(hd_choosen.data(), rows, hd_selec, rows);
  if (!confirm_delete(count)) {
    reset_selec();
    return;
  }
  for (int i = 0; i < rows; i++) {
    if (hd_choosen[i] != 1) continue;
    if (dos::remove(hd_name[i]) != 0) GUI_box_ok("ERROR: Cannot remove \"%s\" !!!", hd_name[i]);
  }
  refresh_all(1);
}

void F_rio_reset() {
  setpage(0);
  if (!GUI_box_yes_no("Initializing Rio will erase ALL data ! Are you sure ?")) return;
  // The re-read shows what the player holds, so a failed store needs no box.
  WUBO_reset_rio();
  refresh_all(0);
}

void F_change_disk() {
  setpage(0);
  char letters[N_DRIVES];
  int n_letters = 0;
  char list[N_DRIVES * 3 + 1];
  list[0] = 0;
  int saved = dos::getdisk();
  for (int d = 0; d < N_DRIVES; d++) {
    dos::setdisk(d);
    if (dos::getdisk() != d) continue;
    letters[n_letters] = static_cast<char>('A' + d);
    snprintf(list + 3 * n_letters, sizeof list - 3 * n_letters, "%c: ", letters[n_letters]);
    n_letters++;
  }
  dos::setdisk(saved);
  GUI_box("Drives: %s", list);

  for (;;) {
    signed char key = dialog_key();
    if (key == K_ESCAPE) return;
    if (key >= 'a' && key <= 'z') key = static_cast<signed char>(key - 'a' + 'A');
    for (int i = 0; i < n_letters; i++) {
      if (key != letters[i]) continue;
      dos::setdisk(letters[i] - 'A');
      refresh_all(1);
      return;
    }
  }
}

void F_select_all() {
  if (inuse == -1) {
    int rows = dev_rows();
    for (int i = 0; i < rows; i++) choosen[i] = static_cast<signed char>(-choosen[i]);
  } else if (inuse == 1) {
    int rows = hd_rows();
    for (int i = 0; i < rows; i++)
      if (dir[i] == 0) hd_choosen[i] = static_cast<signed char>(-hd_choosen[i]);
  }
}

void F_unselect_all() {
  if (inuse == -1) {
    for (int i = 0; i < DEV_ROWS; i++) choosen[i] = -1;
  } else if (inuse == 1) {
    int rows = hd_rows();
    for (int i = 0; i < rows; i++) hd_choosen[i] = -1;
  }
}
