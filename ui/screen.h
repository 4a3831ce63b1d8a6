// Screen primitives: cursor shapes, the dialog frame, progress bars, the
// last-cell write and the two-page flicker-free redraw.
#pragma once

void cursor_off();
void cursor_on();
/// Writes spaces from the cursor up to column `end` - 1.
void complete_line(int end);
/// Builds a bar of `largeur` cells into `ret` (at least largeur + 1 bytes):
/// 0xB2 for the part done, 0xB0 for the rest. Never writes past ret[largeur].
void make_bar(int largeur, int fait, int afaire, char *ret);
/// Draws the double-line frame around columns x1..x2-1, rows y1..y2-1 with
/// `text` right-aligned on its bottom edge.
void draw_box(int x1, int y1, int x2, int y2, const char *text);
void wait_retrace();
/// Displays text page `page` at the start of a vertical retrace.
void setpage(unsigned char page);
/// Copies page 0 to page 1 and displays page 1.
void freeze();
/// Writes `chr` in colours p1 on p2 into cell (x, y) without moving the
/// cursor; a cell outside the picture is left alone.
void put_char_at(int x, int y, char chr, int p1, int p2);
/// The same into the picture's last cell (80, 25 at the design's size),
/// which cprintf cannot write without scrolling.
void put_last_char(char chr, int p1, int p2);
/// Empties the BIOS type-ahead buffer (head := tail).
void flush_keys();
