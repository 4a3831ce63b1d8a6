// Screen primitives: the dialog frame, bars, the last-cell write and the
// two-page redraw. Console output always lands on page 0; page 1 only holds the
// frozen copy shown while page 0 is rebuilt.
#include "ui/screen.h"

#include <cstring>

#include "platform/console.h"

void cursor_off() {
  _setcursortype(_NOCURSOR);
}

void cursor_on() {
  _setcursortype(_NORMALCURSOR);
}

void complete_line(int end) {
  // Counted rather than re-read from wherex(): a wrap after column 80 would
  // otherwise never reach an `end` beyond it.
  for (int col = wherex(); col < end; col++) cputs(" ");
}

void make_bar(int largeur, int fait, int afaire, char *ret) {
  if (largeur < 0) largeur = 0;
  memset(ret, 0xB0, largeur);
  int n = 0;
  // Outside 0 <= fait <= afaire, afaire > 0: nothing to do shows an empty bar,
  // a done count past the total a full one.
  if (afaire > 0 && fait > 0) {
    double cells = (double)fait / afaire * largeur;
    n = cells >= largeur ? largeur : (int)cells;
  }
  memset(ret, 0xB2, n);
  ret[largeur] = 0;
}

static void hline_to(int end) {
  for (int col = wherex(); col < end; col++) cprintf("\xCD");
}

void draw_box(int x1, int y1, int x2, int y2, const char *text) {
  gotoxy(x1 - 1, y1 - 1);
  textcolor(WHITE);
  textbackground(LIGHTGRAY);
  cprintf("\xC9\xCD[");
  textcolor(LIGHTGREEN);
  cprintf("\xFE");
  textcolor(WHITE);
  cprintf("]");
  hline_to(x2);
  cprintf("\xBB");
  for (int r = y1; r < y2; r++) {
    gotoxy(x1 - 1, r);
    cprintf("\xBA");
    gotoxy(x2, r);
    cprintf("\xBA");
  }
  gotoxy(x1 - 1, y2);
  cprintf("\xC8");
  hline_to(x2);
  cprintf("\xBC");
  textcolor(LIGHTGREEN);
  int row = wherey();
  gotoxy(x2 - ((int)strlen(text) + 1), row);
  cputs(text);
}

void wait_retrace() {
  vga_wait_retrace();
}

void setpage(unsigned char page) {
  wait_retrace();
  bios_set_display_page(page);
}

void freeze() {
  memcpy(vtxt + text_page_bytes(), vtxt, (size_t)text_cols() * text_rows() * 2);
  console_copy_glyphs(0, 1);
  wait_retrace();
  bios_set_display_page(1);
  wait_retrace();
}

void put_char_at(int x, int y, char chr, int p1, int p2) {
  if (x < 1 || x > text_cols() || y < 1 || y > text_rows()) return;
  unsigned char *cell = vtxt + ((y - 1) * text_cols() + (x - 1)) * 2;
  cell[0] = (unsigned char)chr;
  cell[1] = (unsigned char)(p2 * 16 + p1);
}

void put_last_char(char chr, int p1, int p2) {
  put_char_at(text_cols(), text_rows(), chr, p1, p2);
}

void flush_keys() {
  bios_flush_keyboard();
}
