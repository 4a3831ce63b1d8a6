// Terminal looks: plain tables and texts, no curses.
#include "platform/termlook.h"

#include <cstdio>
#include <cstring>

#include "platform/console.h"

namespace {

// DOS colour d as a curses colour: the low three bits reversed (1 and 4, 3
// and 6 swap); bit 3, the bright half, stays.
int reverse3(int d) {
  return ((d & 1) << 2) | (d & 2) | ((d & 4) >> 2);
}

// A CP437 line or box character, or a space.
bool rule_char(unsigned char c) {
  return c == ' ' || c == 0 || (c >= 0xB3 && c <= 0xDA);
}

}  // namespace

TermKind term_kind(bool has_colours, int colours, int pairs, const char *no_color) {
  if (no_color != nullptr && no_color[0] != 0) return TERM_MONOCHROME;
  if (!has_colours || colours < 8) return TERM_MONOCHROME;
  if (colours >= 16 && pairs > 128) return TERM_16_COLOURS;
  return TERM_8_COLOURS;
}

TermLook term_look(TermKind kind, unsigned char attr) {
  TermLook l;
  const int fg = attr & 15, bg = (attr >> 4) & 7;
  switch (kind) {
    case TERM_16_COLOURS:
      l.pair = 1 + fg * 8 + bg;
      l.fg = reverse3(fg & 7) | (fg & 8);
      l.bg = reverse3(bg);
      break;
    case TERM_8_COLOURS:
      // 64 pairs: white on black is pair 0, so the XOR puts it there.
      l.pair = ((fg & 7) * 8 + bg) ^ 56;
      l.fg = reverse3(fg & 7);
      l.bg = reverse3(bg);
      l.bold = fg >= 8;
      break;
    case TERM_MONOCHROME:
      // The screen's own backgrounds (black, blue) stay plain; the cursor
      // bar, the boxes and the other coloured bars are reverse video, as
      // mc draws them. Yellow, the marks' colour, is bold, and so is light
      // green on a bar (a box's buttons); the other colours are plain, so
      // that a marked row stands out, on the cursor bar too.
      l.reverse = bg != BLACK && bg != BLUE;
      l.bold = fg == YELLOW || (fg == LIGHTGREEN && l.reverse);
      break;
  }
  return l;
}

int term_usable(const char *prog, const char *term, bool found, bool addressable, char *why,
                size_t n) {
  if (term == nullptr || term[0] == 0) {
    snprintf(why, n,
             "%s: the terminal type is not set (TERM) and cannot show the screen; use a "
             "terminal such as xterm, or the command line (%s ls)",
             prog, prog);
    return 0;
  }
  if (!found) {
    snprintf(why, n,
             "%s: terminal '%s' is not known here; the package ncurses-term holds more "
             "terminal descriptions, or TERM=xterm-256color is a common fix; or use the "
             "command line (%s ls)",
             prog, term, prog);
    return 0;
  }
  if (!addressable) {
    snprintf(why, n,
             "%s: terminal '%s' cannot show the screen; use a terminal such as xterm, or the "
             "command line (%s ls)",
             prog, term, prog);
    return 0;
  }
  return 1;
}

int term_notice(int cols, int rows, char (*lines)[128], int max_lines) {
  char text[160];
  snprintf(text, sizeof text,
           "Zuna needs an %dx%d terminal to show its whole frame (this one is %dx%d). F10: Quit.",
           TERM_MIN_COLS, TERM_MIN_ROWS, cols, rows);
  int width = cols < 1 ? 1 : cols;
  if (width > 127) width = 127;
  int count = 0;
  const char *p = text;
  while (*p && count < max_lines) {
    while (*p == ' ') p++;
    if (!*p) break;
    int len = static_cast<int>(strlen(p));
    int take = len;
    if (len > width) {
      // The last space within the width; a longer word is cut.
      take = width;
      for (int i = width; i > 0; i--)
        if (p[i] == ' ') {
          take = i;
          break;
        }
    }
    memcpy(lines[count], p, static_cast<size_t>(take));
    lines[count][take] = 0;
    count++;
    p += take;
  }
  return count;
}

int term_short_dropped_row(const unsigned char *page, int cols) {
  const unsigned char *row = page + (TEXT_ROWS - 3) * cols * 2;
  bool has_line = false;
  for (int c = 0; c < cols; c++) {
    unsigned char ch = row[c * 2];
    if (!rule_char(ch)) return TEXT_ROWS;
    if (ch != ' ' && ch != 0) has_line = true;
  }
  return has_line ? TEXT_ROWS - 2 : TEXT_ROWS;
}

void term_picture_size(int cols, int rows, int *pic_cols, int *pic_rows) {
  *pic_cols = cols < TEXT_COLS ? TEXT_COLS : cols > TEXT_MAX_COLS ? TEXT_MAX_COLS : cols;
  *pic_rows = rows < TEXT_ROWS ? TEXT_ROWS : rows > TEXT_MAX_ROWS ? TEXT_MAX_ROWS : rows;
}
