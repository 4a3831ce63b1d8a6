// The play order command: a picked file carried through the device list.
//
// While a file is carried the device list itself is reordered (names, sizes,
// scroll states and marks move with their rows), and `row_entry` remembers
// which directory entry each row stands for. Dropping the file stores that
// order; the player's blocks and chains stay as they are.
#include "app/playorder.h"

#include <cstring>

#include "app/devpanel.h"
#include "app/mainscreen.h"
#include "app/state.h"
#include "devicelink/crio.h"
#include "session/devlist.h"
#include "session/session.h"
#include "ui/keys.h"
#include "ui/msgbox.h"
#include "ui/screen.h"

int picked = -1;

namespace {

int picked_from = -1;     // the row the file was picked up from
int row_entry[DEV_ROWS];  // directory entry of each row while a file is carried

// Moves row `from` of a table to `to`, the rows between moving up or down by one.
template <class T>
void carry(T *rows, int from, int to) {
  T held;
  memcpy(&held, &rows[from], sizeof held);
  if (from < to)
    memmove(&rows[from], &rows[from + 1], static_cast<size_t>(to - from) * sizeof(T));
  else
    memmove(&rows[to + 1], &rows[to], static_cast<size_t>(from - to) * sizeof(T));
  memcpy(&rows[to], &held, sizeof held);
}

// Carries the picked file to row `to` (held inside the list).
void carry_to(int to) {
  int last = dev_rows() - 1;
  if (to > last) to = last;
  if (to < 0) to = 0;
  if (to != picked) {
    carry(name, picked, to);
    carry(size, picked, to);
    carry(size_align, picked, to);
    carry(scroll, picked, to);
    carry(choosen, picked, to);
    carry(row_entry, picked, to);
  }
  picked = to;
  selec = to;
}

void put_back() {
  carry_to(picked_from);
  picked = -1;
}

// Stores the order the rows now show, then re-reads both panels; the marks
// and the cursor stay with their files. A failed store is reported and the
// player's directory read again, so the panel shows what the player holds.
void drop() {
  const int rows = dev_rows();
  const int at = picked;
  const bool moved = picked != picked_from;
  picked = -1;
  if (!moved) return;
  signed char marks[DEV_ROWS];
  memcpy(marks, choosen, sizeof marks);
  setpage(0);
  GUI_box("Writing the play order on Rio...");
  if (!WUBO_order_files(row_entry, rows)) {
    flush_keys();
    GUI_box_ok("Error: %s", last_error);
    refresh_all(-1);
    return;
  }
  refresh_all(0);
  if (dev_rows() != rows) return;
  memcpy(choosen, marks, sizeof marks);
  selec = at;
}

}  // namespace

void F_pick_file() {
  int rows = dev_rows();
  if (rows == 0 || selec < 0 || selec >= rows) return;
  for (int i = 0; i < rows; i++) row_entry[i] = i;
  picked = picked_from = selec;
}

int picked_key(signed char key) {
  if (picked < 0) return 0;
  if (picked >= dev_rows()) {  // the list changed under the picked file
    picked = -1;
    return 0;
  }
  switch (key) {
    case K_UP:
      carry_to(picked - 1);
      break;
    case K_DOWN:
      carry_to(picked + 1);
      break;
    case K_PAGE_UP:
      carry_to(picked - panel_rows());
      break;
    case K_PAGE_DOWN:
      carry_to(picked + panel_rows());
      break;
    case K_HOME:
      carry_to(0);
      break;
    case K_END:
      carry_to(dev_rows() - 1);
      break;
    case K_ENTER:
    case K_F3:
      drop();
      break;
    case K_ESCAPE:
      put_back();
      break;
    default:
      break;
  }
  return 1;
}
