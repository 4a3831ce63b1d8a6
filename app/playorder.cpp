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
int picked_n = 0;

namespace {

int picked_from = -1;     // the row the first file was picked up from
int row_entry[DEV_ROWS];  // directory entry of each row while files are carried

// Puts a table's rows in the order `order` gives (row i takes old row order[i]).
template <class T>
void arrange(T *rows, const int *order, int n) {
  T held[DEV_ROWS];
  memcpy(held, rows, static_cast<size_t>(n) * sizeof(T));
  for (int i = 0; i < n; i++) memcpy(&rows[i], &held[order[i]], sizeof(T));
}

// Puts the device list's rows in the order `order` gives: names, sizes,
// scroll states, marks and entries move with their rows.
void arrange_rows(const int *order) {
  const int n = dev_rows();
  arrange(name, order, n);
  arrange(size, order, n);
  arrange(size_align, order, n);
  arrange(scroll, order, n);
  arrange(choosen, order, n);
  arrange(row_entry, order, n);
}

// Carries the picked files to start at row `to` (held inside the list), the
// rows between moving round them.
void carry_to(int to) {
  const int rows = dev_rows();
  if (to > rows - picked_n) to = rows - picked_n;
  if (to < 0) to = 0;
  if (to != picked) {
    // The other rows in their order, the picked ones put in before the
    // `to`th of them.
    int order[DEV_ROWS];
    int k = 0, others = 0;
    for (int i = 0; i < rows; i++) {
      if (i >= picked && i < picked + picked_n) continue;
      if (others++ == to)
        for (int j = 0; j < picked_n; j++) order[k++] = picked + j;
      order[k++] = i;
    }
    if (k < rows)
      for (int j = 0; j < picked_n; j++) order[k++] = picked + j;
    arrange_rows(order);
  }
  picked = to;
  selec = to;
}

// Puts every row back where it was picked up from.
void put_back() {
  int order[DEV_ROWS];
  const int rows = dev_rows();
  for (int i = 0; i < rows; i++) order[row_entry[i]] = i;
  arrange_rows(order);
  selec = picked_from;
  picked = -1;
}

// Stores the order the rows now show, then re-reads both panels; the marks
// and the cursor stay with their files. A failed store is reported and the
// player's directory read again, so the panel shows what the player holds.
void drop() {
  const int rows = dev_rows();
  const int at = picked;
  bool moved = false;
  for (int i = 0; i < rows; i++) moved = moved || row_entry[i] != i;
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
  // The marked files are gathered where the first of them stands, in their
  // order, the rows between them moving down past them; with none marked,
  // the cursor's file alone.
  int order[DEV_ROWS];
  int k = 0, first = -1;
  for (int i = 0; i < rows; i++)
    if (choosen[i] == 1) {
      if (first < 0) first = i;
      order[k++] = i;
    }
  if (k == 0) {
    picked = picked_from = selec;
    picked_n = 1;
    return;
  }
  picked_n = k;
  for (int i = first; i < rows; i++)
    if (choosen[i] != 1) order[k++] = i;
  int gathered[DEV_ROWS];
  for (int i = 0; i < rows; i++) gathered[i] = i < first ? i : order[i - first];
  arrange_rows(gathered);
  picked = picked_from = selec = first;
}

bool is_picked(int row) {
  return picked >= 0 && row >= picked && row < picked + picked_n;
}

int picked_key(signed char key) {
  if (picked < 0) return 0;
  if (picked + picked_n > dev_rows()) {  // the list changed under the picked files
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
