// The main screen (frame, figures, title, the two panels, footer) and the help
// screen, painted through the console into page 0.
#include "app/mainscreen.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/diskpanel.h"
#include "app/musicview.h"
#include "app/playorder.h"
#include "app/state.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "session/devlist.h"
#include "session/session.h"
#include "ui/msgbox.h"
#include "ui/screen.h"

const char *title = "ZUNA v0.1 - the file manager for your Rio PMP300";
const char *title2 = "-- Just press F1 for commands list --";
int wtitle = 1;
int title_timer = 0;

namespace {
uint64_t g_zero_ns = 0;       // start-up, from which the rhythms count
uint64_t g_last_step = 0;     // the scroll step of the last picture
uint64_t g_next_step_ns = 0;  // when the next one begins
}  // namespace

void screen_start(uint64_t now_ns) {
  g_zero_ns = now_ns;
  g_last_step = 0;
}

void screen_time(uint64_t now_ns) {
  uint64_t pass = now_ns > g_zero_ns ? (now_ns - g_zero_ns) / LOOP_PASS_NS : 0;
  wtitle = (pass / 32) % 2 ? -1 : 1;
  title_timer = static_cast<int>(pass % 32);
  uint64_t step = pass / 4;
  // One step per period, however many pictures it holds; none is owed for
  // periods slept through (nothing scrolled then).
  scroll_timer = step != g_last_step ? 3 : static_cast<int>(pass % 4 == 3 ? 2 : pass % 4);
  g_last_step = step;
  g_next_step_ns = g_zero_ns + (step + 1) * SCROLL_STEP_NS;
  console_wake_at(g_zero_ns + (pass / 32 + 1) * TITLE_NS);
}

namespace {

constexpr char UL = (char)0xDA, UR = (char)0xBF, LL = (char)0xC0, HZ = (char)0xC4;
constexpr char VT = (char)0xB3, LT = (char)0xC3, RT = (char)0xB4, TT = (char)0xC2;
constexpr char BT = (char)0xC1, CR = (char)0xC5;
constexpr char LR = (char)0xD9;

// The picture's layout: at 80x25 rows 8..22 hold the panels, the device
// panel's 38 cells in columns 2..39 and the disk panel's 39 in 41..79. A
// larger window gives the panels its width, shared as at 80 columns, and its
// rows.
constexpr int PANEL_TOP = 8;

struct Layout {
  int cols, rows;
  int left, right;  // cells of the device and disk panels
  int right_x;      // the disk panel's first column
  int panel_rows;
};

Layout layout() {
  Layout l;
  l.cols = text_cols();
  l.rows = text_rows();
  l.left = (l.cols - 3) / 2;
  l.right = l.cols - 3 - l.left;
  l.right_x = l.left + 3;
  l.panel_rows = l.rows - 10;
  return l;
}

constexpr int ROW_MAX = TEXT_MAX_COLS + 1;  // a row's text and its terminator

// `l`, `left` cells of `fill`, `m`, `right` cells of `fill`, `r`; without
// `m` the fill runs across both; without `r` the row ends one cell short.
// Returns the length.
int frame_row(char *out, char l, char fill, char m, char r, int left, int right) {
  int n = 0;
  out[n++] = l;
  if (m) {
    memset(out + n, fill, (size_t)left);
    n += left;
    out[n++] = m;
    memset(out + n, fill, (size_t)right);
    n += right;
  } else {
    memset(out + n, fill, (size_t)(left + 1 + right));
    n += left + 1 + right;
  }
  if (r) out[n++] = r;
  out[n] = 0;
  return n;
}

// A rule of the main screen, its divider between the two panels.
void put_frame_row(char l, char fill, char m, char r) {
  const Layout g = layout();
  char row[ROW_MAX];
  frame_row(row, l, fill, m, r, g.left, g.right);
  cputs(row);
}

// Copies `text` into exactly `cells` characters: padded with spaces, or cut.
void fit(char *out, int cells, const char *text) {
  int n = (int)strnlen(text, (size_t)cells);
  memcpy(out, text, (size_t)n);
  memset(out + n, ' ', (size_t)(cells - n));
  out[cells] = 0;
}

// "│" left-half "│" right-half "│", each half held to its width: a figure
// wider than its field takes cells from the spaces that follow it.
void put_split_row(const char *left, const char *right) {
  const Layout g = layout();
  char l[ROW_MAX], r[ROW_MAX];
  fit(l, g.left, left);
  fit(r, g.right, right);
  char row[2 * ROW_MAX + 8];
  snprintf(row, sizeof row, "%c%s%c%s%c", VT, l, VT, r, VT);
  cputs(row);
}

int digits(unsigned long long v) {
  int d = 1;
  while (v >= 10) {
    v /= 10;
    d++;
  }
  return d;
}

int field_width(int least, const unsigned long long v[3]) {
  int w = least;
  for (int i = 0; i < 3; i++)
    if (digits(v[i]) > w) w = digits(v[i]);
  return w;
}

// Picks the unit for three figures in KB so that they fit `room` digits, and
// the width that shows them right-aligned; scales `v` to that unit.
const char *scale_figures(unsigned long long v[3], int least, int room, int *width) {
  static const char *const units[] = {"KB", "MB", "GB", "TB", "PB"};
  int u = 0;
  while (field_width(least, v) > room && u < 4) {
    for (int i = 0; i < 3; i++) v[i] /= 1024;
    u++;
  }
  *width = field_width(least, v);
  return units[u];
}

void put_figures() {
  static const char *const label[3] = {"Total", "Used ", "Free "};
  unsigned long long dev[3] = {(unsigned)total, (unsigned)used, (unsigned)remaining};
  unsigned long long hd[3] = {hd_total_kb, hd_used_kb, hd_remaining_kb};
  // One width for the three rows of a side keeps the figures aligned when a
  // large drive needs more digits than the field has; the spaces after the
  // field give it room up to 16 digits before the unit grows.
  int wd, wh;
  const Layout g = layout();
  const char *ud = scale_figures(dev, 6, g.left - 22, &wd);
  const char *uh = scale_figures(hd, 8, g.right - 23, &wh);
  for (int i = 0; i < 3; i++) {
    char l[64], r[64];
    snprintf(l, sizeof l, " %s Rio memory: %*llu %s", label[i], wd, dev[i], ud);
    snprintf(r, sizeof r, " %s drive space: %*llu %s", label[i], wh, hd[i], uh);
    put_split_row(l, r);
  }
}

// Keeps the cursor row among the rows shown.
void clamp_window(int &first, int cur) {
  const int shown = panel_rows();
  if (first > cur) first = cur;
  if (cur > first + shown - 1) first = cur - (shown - 1);
  if (first < 0) first = 0;
}

void put_footer() {
  // The music view's tags are read before the footer counts them and the
  // rows show them, so that one picture holds what one pass read.
  if (hd_music) {
    clamp_window(hd_start, hd_selec);
    hd_music_read(hd_start);
  }
  // A marked folder counts as its songs.
  int marked = 0, folders = 0;
  unsigned long long bytes = 0;
  int rows = hd_rows();
  for (int i = 0; i < rows; i++) {
    if (hd_choosen[i] != 1) continue;
    if (dir[i]) {
      const HdFolderSongs f = hd_folder_songs(i);
      folders++;
      marked += f.songs;
      bytes += f.bytes;
    } else {
      marked++;
      bytes += hd_size[i];
    }
  }
  char l[64], r[64];
  snprintf(l, sizeof l, " %6i File(s) found", n_files);
  if (marked == 0 && folders == 0)
    snprintf(r, sizeof r, " %6i File(s) found", hd_n_files);
  else if (folders == 0)
    snprintf(r, sizeof r, " %6llu KB on %4i file(s)", bytes / 1024, marked);
  else
    snprintf(r, sizeof r, " %llu KB, %i song(s), %i folder(s)", bytes / 1024, marked, folders);
  if (rio_music) rio_music_footer(l, sizeof l);
  if (hd_music) hd_music_footer(r, sizeof r);
  put_split_row(l, r);
}

// Steps a row's scroll state on the fourth pass of every four: a text of
// `len` characters that does not fit moves on a character, and back from
// its end (the paint from `off` reached it when `at_end`).
void step_scroll(signed char *s, bool fits, bool at_end) {
  if (!fits || *s != 0) console_wake_at(g_next_step_ns);
  if (scroll_timer <= 2) return;
  if (*s == 0) {
    if (!fits) *s = 1;
  } else if (*s < 0) {
    *s = (signed char)(*s + 1);
  } else if (at_end || *s >= 127) {
    *s = (signed char)(1 - *s);
  } else {
    *s = (signed char)(*s + 1);
  }
}

// Paints `w` cells of the row text (CP437) from the offset its scroll state
// gives, then steps that state.
void paint_scrolled(const char *t, signed char *s, int w) {
  int len = (int)strlen(t);
  int off = *s < 0 ? -*s : *s;
  if (off > len) off = len;
  int n = len - off < w ? len - off : w;
  char cells[ROW_MAX];
  for (int i = 0; i < n; i++) {
    unsigned char c = (unsigned char)t[off + i];
    // The console takes these bytes as cursor moves or drops them; in a
    // name they would push the rest of the screen out of place.
    cells[i] = (c == '\n' || c == '\r' || c == '\a' || c == '\b') ? '?' : (char)c;
  }
  memset(cells + n, ' ', (size_t)(w - n));
  cells[w] = 0;
  cputs(cells);
  step_scroll(s, len <= w, off + n >= len);
}

// A character of a UTF-8 text as the screen shows it: the one that takes
// cells and the combining mark over it (0: none).
struct ScreenChar {
  uint32_t u, mark;
};

// The characters of the UTF-8 text `t` as the screen shows them, a byte
// that is no UTF-8 and a control character as '?', a combining mark with
// the character before it (one mark each; one with none before is left
// out); the cells they take into *cells.
std::vector<ScreenChar> screen_chars(const char *t, int *cells) {
  std::vector<ScreenChar> chars;
  *cells = 0;
  for (size_t i = 0, n = strlen(t); i < n;) {
    uint32_t u;
    int k = utf8_decode(t + i, n - i, &u);
    if (k == 0) k = 1, u = '?';
    i += (size_t)k;
    if (u < 0x20 || u == 0x7F) u = '?';
    if (unicode_cells(u) == 0) {
      if (!chars.empty() && chars.back().mark == 0) chars.back().mark = u;
      continue;
    }
    chars.push_back(ScreenChar{u, 0});
    *cells += unicode_cells(u);
  }
  return chars;
}

void put_screen_char(const ScreenChar &c) {
  cput_unicode(c.u);
  if (c.mark) cput_unicode(c.mark);
}

// The same with a UTF-8 row text on a terminal that shows it: offsets count
// characters, each takes its own cells (two for a wide one), and a wide
// character that would cross the panel's edge leaves that cell blank.
void paint_scrolled_utf8(const char *t, signed char *s, int w) {
  int cells = 0;
  const std::vector<ScreenChar> chars = screen_chars(t, &cells);
  const int len = (int)chars.size();
  int off = *s < 0 ? -*s : *s;
  if (off > len) off = len;
  int used = 0, i = off;
  for (; i < len && used + unicode_cells(chars[(size_t)i].u) <= w; i++) {
    put_screen_char(chars[(size_t)i]);
    used += unicode_cells(chars[(size_t)i].u);
  }
  char blanks[ROW_MAX];
  fit(blanks, w - used, "");
  cputs(blanks);
  step_scroll(s, cells <= w, i >= len);
}

// Paints the rows of a panel at column `x` from `first`, the window first
// moved to hold the cursor row `cur`; that row white on green while the panel
// is `focused`, the others light cyan on blue, each through `row`.
void paint_panel(int x, int count, int &first, int cur, bool focused,
                 void (*row)(int index, char text, char back)) {
  clamp_window(first, cur);
  const int shown = panel_rows();
  for (int i = first; i < first + shown; i++) {
    gotoxy(x, PANEL_TOP + (i - first));
    if (i >= count) continue;
    char text = LIGHTCYAN, back = BLUE;
    if (i == cur && focused) text = WHITE, back = GREEN;
    row(i, text, back);
  }
}

// A device row in its panel's colours, marked rows yellow.
void rio_row(int index, char text, char back) {
  if (choosen[index] == 1) text = YELLOW;
  // The picked file: black on cyan in any palette, and a marker of its own.
  if (is_picked(index)) text = BLACK, back = CYAN;
  aff_rio_file(index, text, back);
}

// A disk row in its panel's colours, directories light green off the cursor bar,
// marked rows yellow.
void hd_row(int index, char text, char back) {
  // On the cursor bar a directory takes the files' colour: light green
  // on green cannot be read.
  if (dir[index] && back != GREEN) text = LIGHTGREEN;
  if (hd_choosen[index] == 1) text = YELLOW;
  aff_hd_file(index, text, back);
}

}  // namespace

void aff_title(char line) {
  const char *t = wtitle == -1 ? title2 : title;
  textcolor(YELLOW);
  textbackground(BLUE);
  gotoxy(text_cols() / 2 - (int)(strlen(t) / 2), line);
  cputs(t);
}

namespace {

constexpr int WHERE_ROW = 7;  // the rule above the panels

// `text` within `cells` characters: as it is when it fits, else its end
// behind "...".
std::string shortened(const std::string &text, int cells) {
  if ((int)text.size() <= cells) return text;
  return "..." + text.substr(text.size() - (size_t)(cells - 3));
}

// The rule above the panels names, inside each half after one rule cell and
// before the last, the device link (" 0x378 UHS ") and the disk panel's
// directory (" /home/music/albums "); the rest keeps its rule characters.
void put_where() {
  const Layout g = layout();
  char link[ROW_MAX];
  if (WUBO_port() > 0) {
    snprintf(link, sizeof link, " 0x%X %s ", WUBO_port(), link_mode == 1 ? "UHS" : "normal");
    gotoxy(3, WHERE_ROW);
    cputs(shortened(link, g.left - 2).c_str());
  }
  std::string host;
  if (dos::host_path(".", &host) != 0) return;
  gotoxy(g.right_x + 1, WHERE_ROW);
  if (console_unicode() && utf8_valid(host.c_str())) {
    // In the terminal's script, its end behind "..." when it is too long.
    int cells = 0;
    const std::vector<ScreenChar> chars = screen_chars(host.c_str(), &cells);
    const int room = g.right - 4;
    size_t from = 0;
    if (cells > room)
      for (cells += 3; from < chars.size() && cells > room; from++)
        cells -= unicode_cells(chars[from].u);
    cprintf(" %s", from > 0 ? "..." : "");
    for (size_t i = from; i < chars.size(); i++) put_screen_char(chars[i]);
    cprintf(" ");
    return;
  }
  std::string shown;
  if (utf8_valid(host.c_str()))
    utf8_to_cp437(host.c_str(), &shown);
  else
    shown = host;
  // The console takes these as cursor moves; a directory's name may hold them.
  for (char &c : shown)
    if (c == '\n' || c == '\r' || c == '\a' || c == '\b') c = '?';
  cprintf(" %s ", shortened(shown, g.right - 4).c_str());
}

}  // namespace

void draw_background() {
  box_forget();
  gotoxy(1, 1);
  textcolor(LIGHTCYAN);
  textbackground(BLUE);
  put_frame_row(UL, HZ, 0, UR);
  put_frame_row(VT, ' ', 0, VT);
  put_frame_row(LT, HZ, TT, RT);
  put_figures();
  put_frame_row(LT, HZ, CR, RT);
  put_where();
  gotoxy(1, WHERE_ROW + 1);
  for (int i = 0; i < panel_rows(); i++) put_frame_row(VT, ' ', VT, VT);
  put_frame_row(LT, HZ, CR, RT);
  put_footer();
  put_frame_row(LL, HZ, BT, 0);
  aff_title(2);
  put_last_char(LR, LIGHTCYAN, BLUE);
}

void aff_rio_file(int index, char text, char back) {
  if (index < 0 || index >= DEV_ROWS) return;
  char t[512];
  // A picked file (play order) shows '>' in place of the space after its number.
  const bool music = rio_music && rio_music_text(index, t, sizeof t);
  // A damaged entry's negative size is shown as it stands, in bytes.
  const long bytes = dev_size(index);
  if (!music && bytes < 0)
    snprintf(t, sizeof t, "%02i:%c%.127s -- %ld bytes", index + 1, is_picked(index) ? '>' : ' ',
             name[index], bytes);
  else if (!music)
    snprintf(t, sizeof t, "%02i:%c%.127s -- %lu KB", index + 1, is_picked(index) ? '>' : ' ',
             name[index], size[index] >> 10);
  textcolor(text);
  textbackground(back);
  if (music && console_unicode())
    paint_scrolled_utf8(t, &scroll[index], layout().left);
  else
    paint_scrolled(t, &scroll[index], layout().left);
}

void aff_hd_file(int index, char text, char back) {
  if (index < 0 || index >= hd_rows()) return;
  char t[512];
  // Directories, files that are no music and rows whose tags are not read
  // yet show the plain row in the music view too.
  // On a terminal that shows UTF-8, a name as the PC holds it.
  const bool utf8 = console_unicode();
  if (!hd_music || !hd_music_text(index, t, sizeof t)) {
    const std::string shown = utf8 ? hd_shown_name(index) : std::string(hd_name[index]);
    if (dir[index])
      snprintf(t, sizeof t, "/%.255s -- [DIRECTORY]", shown.c_str());
    else
      snprintf(t, sizeof t, "%.255s -- %llu B", shown.c_str(),
               static_cast<unsigned long long>(hd_size[index]));
  }
  textcolor(text);
  textbackground(back);
  if (utf8) {
    paint_scrolled_utf8(t, &hd_scroll[index], layout().right);
    return;
  }
  paint_scrolled(t, &hd_scroll[index], layout().right);
}

int panel_rows() {
  return layout().panel_rows;
}

int panel_at(int x, int y, int *row) {
  const Layout g = layout();
  if (y < PANEL_TOP || y >= PANEL_TOP + g.panel_rows) return 0;
  if (x >= 2 && x < 2 + g.left) {
    *row = start + (y - PANEL_TOP);
    return -1;
  }
  if (x >= g.right_x && x < g.right_x + g.right) {
    *row = hd_start + (y - PANEL_TOP);
    return 1;
  }
  return 0;
}

void aff_rio_files() {
  paint_panel(2, dev_rows(), start, selec, inuse == -1, rio_row);
}

void aff_hd_files() {
  paint_panel(layout().right_x, hd_rows(), hd_start, hd_selec, inuse == 1, hd_row);
}

namespace {

struct HelpRow {
  int fg, bg;
  char l, m, r;      // a rule's corner and divider characters
  const char *text;  // the row, or nullptr for a rule
};

const HelpRow help_rows[25] = {
    {LIGHTCYAN, BLUE, UL, TT, UR, nullptr},
    {LIGHTCYAN, BLUE, 0, 0, 0,
     "\xB3  Help for RIO side:                  \xB3  Help for DISK side:                  \xB3"},
    {LIGHTCYAN, BLUE, LT, CR, RT, nullptr},
    {YELLOW, RED, 0, 0, 0,
     "\xB3 F1: This help screen.                \xB3 F1: This help screen.                 \xB3"},
    {YELLOW, RED, 0, 0, 0,
     "\xB3 F2: Fill Rio (rule, rate, replace).  \xB3 F2: Change disk.                      \xB3"},
    {YELLOW, RED, 0, 0, 0,
     "\xB3 F3: Move marked files (play order).  \xB3 F3: *                                 \xB3"},
    {YELLOW, RED, 0, 0, 0,
     "\xB3 F4: Music view: time, bit rate.      \xB3 F4: Music view: tags, time, rate.     \xB3"},
    {YELLOW, RED, 0, 0, 0,
     "\xB3 F5: Copy selection TO disk.          \xB3 F5: Copy TO Rio, folders, playlists.  \xB3"},
    {YELLOW, RED, 0, 0, 0,
     "\xB3 F6: Change link mode                 \xB3 F6: Change link mode                  \xB3"},
    {YELLOW, RED, 0, 0, 0,
     "\xB3 F7: Refresh.                         \xB3 F7: Refresh.                          \xB3"},
    {YELLOW, RED, 0, 0, 0,
     "\xB3 F8: Delete selection.                \xB3 F8: Delete selection                  \xB3"},
    {YELLOW, RED, 0, 0, 0,
     "\xB3 F9: Initialize Rio [Erase ALL !]     \xB3 F9: *                                 \xB3"},
    {YELLOW, RED, 0, 0, 0,
     "\xB3 F10: Quit.                           \xB3 F10: Quit.                            \xB3"},
    {YELLOW, RED, LT, BT, RT, nullptr},
    {YELLOW, RED, 0, 0, 0,
     "\xB3 * = Unused for now.    F5 converts audio the Rio cannot play (FLAC, M4A...). \xB3"},
    {YELLOW, RED, LT, 0, RT, nullptr},
    {LIGHTCYAN, BLUE, LT, 0, RT, nullptr},
    {LIGHTCYAN, BLUE, 0, 0, 0,
     "\xB3  Standard keys for the explorer:                                             \xB3"},
    {LIGHTCYAN, BLUE, LT, 0, RT, nullptr},
    {LIGHTCYAN, BLUE, 0, 0, 0,
     "\xB3 Page Up / Page Down : Scroll one screen.                                     \xB3"},
    {LIGHTCYAN, BLUE, 0, 0, 0,
     "\xB3 Home : Top.   End : Bottom.                                                  \xB3"},
    {LIGHTCYAN, BLUE, 0, 0, 0,
     "\xB3 * and / : Invert selection and clear selection.                              \xB3"},
    {LIGHTCYAN, BLUE, 0, 0, 0,
     "\xB3 Space / Ins: mark files, folders.   Mouse: click a row, double click, wheel. \xB3"},
    {LIGHTCYAN, BLUE, 0, 0, 0,
     "\xB3 Tab / Left / Right : Switch panel.   Enter : Open a directory.   Esc : Quit. \xB3"},
    {LIGHTCYAN, BLUE, LL, 0, 0, nullptr},
};

bool g_help_up = false;  // the help screen waits for its key

// The help screen: its 80x25 rows in the middle of the picture, on black.
void paint_help() {
  box_forget();
  const int left = (text_cols() - TEXT_COLS) / 2, top = (text_rows() - TEXT_ROWS) / 2;
  if (left > 0 || top > 0) {
    textcolor(LIGHTGRAY);
    textbackground(BLACK);
    for (int r = 1; r <= text_rows(); r++) {
      gotoxy(1, r);
      complete_line(text_cols() + 1);
    }
  }
  int r = top + 1;
  for (const HelpRow &h : help_rows) {
    gotoxy(left + 1, r++);
    textcolor(h.fg);
    textbackground(h.bg);
    if (h.text) {
      cputs(h.text);
    } else {
      char row[96];
      frame_row(row, h.l, HZ, h.m, h.r, 38, 39);
      cputs(row);
    }
  }
  put_char_at(left + TEXT_COLS, top + TEXT_ROWS, LR, LIGHTCYAN, BLUE);
}

}  // namespace

void draw_help() {
  setpage(0);
  paint_help();
  g_help_up = true;
  // A key typed before the help was asked for must not close it.
  flush_keys();
  if (!kbhit()) {
    if (getch() == 0) getch();
  }
  flush_keys();
  g_help_up = false;
}

void repaint_screen() {
  const bool box = box_up() != 0;
  if (g_help_up) {
    paint_help();
  } else {
    draw_background();
    aff_rio_files();
    aff_hd_files();
  }
  if (box) box_redraw();
}
