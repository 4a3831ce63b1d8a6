// The console shown on a Linux terminal through ncursesw.
//
// The displayed text page is drawn into a pad of the picture's size (the
// window's, at least 80x25) and shown at the top left with prefresh, which
// clips cleanly on a small terminal; keys are read from the same pad. A copy
// of the cells last drawn keeps each present() down to the cells that
// changed: only those are converted, drawn into the pad and copied to the
// screen, so that what a key changes, not the window's size, sets the cost
// of showing it. A change of the window's size, noticed at the next key read
// or showing (so during a transfer too), sets the picture's new size. This is
// the only file that includes curses.
#include "platform/terminal.h"

// The console's getch() is not curses' getch(): curses' one is renamed and
// its macros are left out.
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/keyseq.h"
#include "platform/mouse.h"
#include "platform/process.h"
#include "platform/termlook.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#define getch curses_getch
#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#else
#include <curses.h>
#endif
#undef getch

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int MIN_ROWS = TERM_MIN_ROWS;

// SIGWINCH: curses' own handler (which makes the next key read report the
// new size) runs behind one that notes the change, so that a showing during
// a transfer, where no key is read, takes the new size too.
volatile sig_atomic_t g_winch = 0;
struct sigaction g_curses_winch;

void on_winch(int sig) {
  g_winch = 1;
  if (g_curses_winch.sa_flags & SA_SIGINFO) return;
  if (g_curses_winch.sa_handler != SIG_DFL && g_curses_winch.sa_handler != SIG_IGN)
    g_curses_winch.sa_handler(sig);
}

struct KeyMap {
  int key;
  unsigned char scan;
  unsigned char ch;
};

// Terminal keys to BIOS key entries (scan code, character).
const KeyMap g_keymap[] = {
    {KEY_F(1), 0x3B, 0},  {KEY_F(2), 0x3C, 0},   {KEY_F(3), 0x3D, 0},   {KEY_F(4), 0x3E, 0},
    {KEY_F(5), 0x3F, 0},  {KEY_F(6), 0x40, 0},   {KEY_F(7), 0x41, 0},   {KEY_F(8), 0x42, 0},
    {KEY_F(9), 0x43, 0},  {KEY_F(10), 0x44, 0},  {KEY_UP, 0x48, 0},     {KEY_DOWN, 0x50, 0},
    {KEY_LEFT, 0x4B, 0},  {KEY_RIGHT, 0x4D, 0},  {KEY_HOME, 0x47, 0},   {KEY_END, 0x4F, 0},
    {KEY_PPAGE, 0x49, 0}, {KEY_NPAGE, 0x51, 0},  {KEY_IC, 0x52, 0},     {KEY_DC, 0x53, 0},
    {KEY_FIND, 0x47, 0},  {KEY_SELECT, 0x4F, 0}, {KEY_A1, 0x47, 0},     {KEY_C1, 0x4F, 0},
    {KEY_A3, 0x49, 0},    {KEY_C3, 0x51, 0},     {KEY_ENTER, 0x1C, 13}, {KEY_BACKSPACE, 0x0E, 8},
};

// The curses code of a BIOS key; F11 and F12 have no use here and no entry.
int curses_code(unsigned char scan) {
  if (scan == 0x85) return KEY_F(11);
  if (scan == 0x86) return KEY_F(12);
  for (const KeyMap &k : g_keymap)
    if (k.scan == scan) return k.key;
  return 0;
}

// Whether a curses code means a key here (or the mouse): a sequence the
// terminal description binds to one keeps it.
bool known_code(int code) {
  if (code == KEY_MOUSE || code == KEY_F(11) || code == KEY_F(12)) return true;
  for (const KeyMap &k : g_keymap)
    if (k.key == code) return true;
  return false;
}

// The common sequences beside the description's own. Where it gives one of
// them a key of no use here (xterm's Shift+Up is "scroll back", its
// Ctrl+Up a key of its own), the common meaning wins.
void add_common_keys() {
  int count = 0;
  const KeySequence *table = common_key_sequences(&count);
  for (int i = 0; i < count; i++) {
    int have = key_defined(table[i].bytes);
    if (have < 0 || (have > 0 && known_code(have))) continue;
    int code = curses_code(table[i].scan);
    if (code != 0) define_key(table[i].bytes, code);
  }
}

// Characters typed as such that the PC gives a scan code of their own.
const KeyMap g_charmap[] = {
    {13, 0x1C, 13}, {10, 0x1C, 13}, {27, 0x01, 27}, {9, 0x0F, 9}, {127, 0x0E, 8}, {8, 0x0E, 8},
};

// ASCII look-alikes of the CP437 glyphs for a terminal without UTF-8; the
// line and block characters are replaced by the ACS set once curses runs.
const char g_ascii_low[] = " @@****.#o#mfdd*><|!PS_|^v><L-^v";
const char g_ascii_high[] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--//!<>"
    "###|+++++++||+++"
    "++++-+++++++++-+"
    "+++++++++++#####"
    "aBGpSsutFOOd8oen"
    "=+><()/~o..Vn2# ";
static_assert(sizeof g_ascii_low == 33, "32 low glyphs and the terminator");
static_assert(sizeof g_ascii_high == 129, "128 high glyphs");

// Whether the terminal database knows `term` and whether that terminal can
// move its cursor anywhere (at the end of this file).
void terminal_type(const char *term, int fd, bool *found, bool *addressable);

class Terminal : public ConsoleBackend {
 public:
  int start(FILE *in, FILE *out, char *why, size_t n);
  void present(const unsigned char *page, int cursor_x, int cursor_y, bool cursor_visible) override;
  void pump_input(int timeout_ms) override;
  void wait_input(uint64_t ns) override;
  // A key wait sleeps on the input (a second at a time), not in short polls.
  void wait_key() override { wait_input(1000000000ull); }
  void restore() override;
  void stop();
  int esc_delay_ = 25;

 private:
  void init_colours();
  void fit_window();
  void take_new_size();
  void show_notice();
  void init_fallback();
  bool take_page(const unsigned char *page, const uint32_t *glyphs, const uint32_t *marks);
  bool take_row(int r, const unsigned char *now, const uint32_t *glyphs, const uint32_t *marks,
                int *first, int *last);
  void draw_cells(int r, int first, int last);
  void draw_wide_row(int r);
  void copy_out(int r, int first, int last);
  void show();
  void put_key(int r, wint_t wc);
  struct Input {
    int r;  // wget_wch's result: OK, KEY_CODE_YES or ERR
    wint_t wc;
  };
  bool next_input(int timeout_ms, Input *in);
  void take_input(Input in);
  bool skip_sequence(int first, Input *after);
  void put_mouse();

  int in_fd_ = -1, out_fd_ = -1;
  SCREEN *screen_ = nullptr;
  WINDOW *pad_ = nullptr;
  bool started_ = false;
  bool restored_ = false;
  bool utf8_ = false;
  int cols_ = TEXT_COLS, rows_ = TEXT_ROWS;  // the pad's size, the picture's
  std::vector<unsigned char> shown_;         // the page the pad holds
  std::vector<uint32_t> shown_glyphs_;       // its code points
  std::vector<uint32_t> shown_marks_;        // its combining marks
  std::vector<char> row_glyphs_;             // whether a row of it holds any of these
  // The cells of each row drawn into the pad since the last showing (first
  // > last: none); `whole_` shows every row.
  std::vector<int> dirty_first_, dirty_last_;
  bool whole_ = true;
  std::vector<cchar_t> row_cells_;
  std::vector<chtype> row_chars_;
  bool shown_valid_ = false;
  // Where the picture's top-left cell sits on the terminal (0-based) and
  // which cell that is, for the mouse: (0, 0) and (0, 0) unless too small.
  int pic_row_ = 0, pic_col_ = 0, pic_top_ = 0, pic_left_ = 0;
  int shown_cx_ = 0, shown_cy_ = 0;
  bool shown_cvis_ = false;
  int cursor_x_ = 1, cursor_y_ = 1;
  bool cursor_visible_ = false;
  int curs_state_ = -1;
  bool notice_ = false;
  int dropped_ = 0;  // the picture row a 24-row terminal leaves out
  attr_t attr_of_[256] = {};
  short pair_of_[256] = {};
  chtype fallback_[256] = {};
};

void Terminal::init_colours() {
  const char *no_color = getenv("NO_COLOR");
  // The colour figures are there once colours have been started.
  if (has_colors() && term_kind(true, 8, 64, no_color) != TERM_MONOCHROME) start_color();
  TermKind kind = term_kind(has_colors(), COLORS, COLOR_PAIRS, no_color);
  // A real black background: never the terminal's default colours.
  if (kind != TERM_MONOCHROME) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  for (int a = 0; a < 256; a++) {
    TermLook l = term_look(kind, static_cast<unsigned char>(a));
    attr_of_[a] = A_NORMAL;
    if (l.bold) attr_of_[a] |= A_BOLD;
    if (l.reverse) attr_of_[a] |= A_REVERSE;
    pair_of_[a] = 0;
    if (l.pair > 0 && l.pair < COLOR_PAIRS) {
      init_pair(static_cast<short>(l.pair), static_cast<short>(l.fg), static_cast<short>(l.bg));
      pair_of_[a] = static_cast<short>(l.pair);
    }
  }
}

void Terminal::init_fallback() {
  for (int c = 0; c < 256; c++) {
    if (c < 0x20)
      fallback_[c] = static_cast<unsigned char>(g_ascii_low[c]);
    else if (c < 0x7F)
      fallback_[c] = static_cast<chtype>(c);
    else if (c == 0x7F)
      fallback_[c] = '^';
    else
      fallback_[c] = static_cast<unsigned char>(g_ascii_high[c - 0x80]);
  }
  const struct {
    const char *bytes;
    chtype acs;
  } lines[] = {
      {"\xB3\xBA", ACS_VLINE},
      {"\xC4\xCD", ACS_HLINE},
      {"\xDA\xC9\xD5\xD6", ACS_ULCORNER},
      {"\xBF\xBB\xB7\xB8", ACS_URCORNER},
      {"\xC0\xC8\xD3\xD4", ACS_LLCORNER},
      {"\xD9\xBC\xBD\xBE", ACS_LRCORNER},
      {"\xC3\xC6\xC7\xCC", ACS_LTEE},
      {"\xB4\xB5\xB6\xB9", ACS_RTEE},
      {"\xC2\xCB\xD1\xD2", ACS_TTEE},
      {"\xC1\xCA\xCF\xD0", ACS_BTEE},
      {"\xC5\xCE\xD7\xD8", ACS_PLUS},
      {"\xB0\xB1\xB2", ACS_CKBOARD},
      {"\xDB\xDC\xDD\xDE\xDF", ACS_BLOCK},
      {"\x18\x1E", ACS_UARROW},
      {"\x19\x1F", ACS_DARROW},
      {"\x1A\x10", ACS_RARROW},
      {"\x1B\x11", ACS_LARROW},
      {"\x04", ACS_DIAMOND},
      {"\x07\xF9\xFA\xFE", ACS_BULLET},
      {"\xF8", ACS_DEGREE},
      {"\xF1", ACS_PLMINUS},
      {"\xF2", ACS_GEQUAL},
      {"\xF3", ACS_LEQUAL},
      {"\xE3", ACS_PI},
      {"\x9C", ACS_STERLING},
  };
  for (const auto &l : lines)
    for (const char *p = l.bytes; *p; p++) fallback_[static_cast<unsigned char>(*p)] = l.acs;
}

int Terminal::start(FILE *in, FILE *out, char *why, size_t n) {
  if (!isatty(fileno(in)) || !isatty(fileno(out))) {
    snprintf(why, n, "%s: standard input and output must be a terminal", program_name());
    return 0;
  }
  setlocale(LC_ALL, "");
  utf8_ = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  // Names are then shown in the terminal's own script.
  console_set_unicode(utf8_);
  // A terminal that cannot show the screen is refused before anything is
  // drawn on it.
  const char *term = getenv("TERM");
  bool found = false, addressable = false;
  if (term && term[0]) terminal_type(term, fileno(out), &found, &addressable);
  if (!term_usable(program_name(), term, found, addressable, why, n)) return 0;
  screen_ = newterm(nullptr, out, in);
  if (screen_ == nullptr) {
    snprintf(why, n, "%s: cannot use terminal '%s'", program_name(), term);
    return 0;
  }
  set_term(screen_);
  started_ = true;
  in_fd_ = fileno(in);
  out_fd_ = fileno(out);
  cbreak();
  noecho();
  nonl();
  set_escdelay(esc_delay_);
  pad_ = newpad(TEXT_ROWS, TEXT_COLS);
  if (pad_ == nullptr) {
    restore();
    snprintf(why, n, "%s: cannot set up the screen", program_name());
    return 0;
  }
  keypad(pad_, TRUE);
  meta(pad_, TRUE);
  struct sigaction sa {};
  sa.sa_handler = on_winch;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, &g_curses_winch);
  add_common_keys();
  // Clicks, double clicks and the wheel, where the terminal reports them;
  // with Shift held the terminal keeps them for its own text selection.
  mousemask(BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED | BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr);
  init_colours();
  init_fallback();
  int cols, rows;
  term_picture_size(COLS, LINES, &cols, &rows);
  console_resize(cols, rows);
  fit_window();
  return 1;
}

// The window's new size: the picture takes it (the program's repaint draws
// it) and is shown whole on a cleared screen.
void Terminal::take_new_size() {
  g_winch = 0;
  int cols, rows;
  term_picture_size(COLS, LINES, &cols, &rows);
  console_resize(cols, rows);
  fit_window();
  clearok(curscr, TRUE);
  notice_ = true;  // clear whatever the old size left on the screen
  const unsigned char *page = vtxt + bios_display_page() * text_page_bytes();
  shown_valid_ = false;
  take_page(page, console_glyphs(page), console_marks(page));
  show();
}

// The pad and the copies follow the picture's size; a new size draws every
// cell again.
void Terminal::fit_window() {
  if (cols_ == text_cols() && rows_ == text_rows() && !shown_.empty()) return;
  cols_ = text_cols();
  rows_ = text_rows();
  wresize(pad_, rows_, cols_);
  werase(pad_);
  shown_.assign((size_t)cols_ * rows_ * 2, 0);
  shown_glyphs_.assign((size_t)cols_ * rows_, 0u);
  shown_marks_ = shown_glyphs_;
  row_glyphs_.assign((size_t)rows_, 0);
  dirty_first_.assign((size_t)rows_, cols_);
  dirty_last_.assign((size_t)rows_, -1);
  row_cells_.resize((size_t)cols_);
  row_chars_.resize((size_t)cols_);
  shown_valid_ = false;
}

// Takes the rows of `page` that differ from what the pad holds into it
// (`glyphs` and `marks` its planes, or null where no cell holds a code point):
// 1 if any did.
bool Terminal::take_page(const unsigned char *page, const uint32_t *glyphs, const uint32_t *marks) {
  const size_t row_bytes = (size_t)cols_ * 2;
  bool changed = false;
  for (int r = 0; r < rows_; r++) {
    int first, last;
    const size_t g = (size_t)r * cols_;
    if (!take_row(r, page + r * row_bytes, glyphs ? glyphs + g : nullptr,
                  marks ? marks + g : nullptr, &first, &last))
      continue;
    draw_cells(r, first, last);
    if (first < dirty_first_[r]) dirty_first_[r] = first;
    if (last > dirty_last_[r]) dirty_last_[r] = last;
    changed = true;
  }
  shown_valid_ = true;
  return changed;
}

// Copies row `r` of the new page (`now`, its planes `glyphs` and `marks` or
// null) over the one held, if it differs: 1 with the first and last cell that
// changed. A row with code points, before or now, changes whole: a wide
// character covers two cells and its neighbours are drawn with it.
bool Terminal::take_row(int r, const unsigned char *now, const uint32_t *glyphs,
                        const uint32_t *marks, int *first, int *last) {
  const size_t row_bytes = (size_t)cols_ * 2, g = (size_t)r * cols_,
               plane_bytes = (size_t)cols_ * 4;
  unsigned char *was = shown_.data() + r * row_bytes;
  uint32_t *was_glyphs = shown_glyphs_.data() + g, *was_marks = shown_marks_.data() + g;
  const bool had = row_glyphs_[r] != 0;
  const bool same_bytes = shown_valid_ && memcmp(now, was, row_bytes) == 0;
  const bool same_planes = glyphs ? shown_valid_ && memcmp(glyphs, was_glyphs, plane_bytes) == 0 &&
                                        memcmp(marks, was_marks, plane_bytes) == 0
                                  : !had;
  if (same_bytes && same_planes) return false;
  bool has = had && same_planes;
  if (!same_planes || !shown_valid_) {
    has = false;
    for (int c = 0; glyphs && c < cols_ && !has; c++) has = glyphs[c] != 0 || marks[c] != 0;
    if (glyphs) {
      memcpy(was_glyphs, glyphs, plane_bytes);
      memcpy(was_marks, marks, plane_bytes);
    } else {
      std::fill(was_glyphs, was_glyphs + cols_, 0u);
      std::fill(was_marks, was_marks + cols_, 0u);
    }
  }
  row_glyphs_[r] = has ? 1 : 0;
  if (!shown_valid_ || had || has || same_bytes) {
    *first = 0;
    *last = cols_ - 1;
  } else {
    int a = 0, b = cols_ - 1;
    while (memcmp(now + a * 2, was + a * 2, 2) == 0) a++;
    while (memcmp(now + b * 2, was + b * 2, 2) == 0) b--;
    *first = a;
    *last = b;
  }
  memcpy(was + *first * 2, now + *first * 2, (size_t)(*last - *first + 1) * 2);
  return true;
}

// Draws cells `first`..`last` of row `r` into the pad from the page held.
void Terminal::draw_cells(int r, int first, int last) {
  if (row_glyphs_[r]) {
    draw_wide_row(r);
    return;
  }
  const unsigned char *cell = shown_.data() + (size_t)r * cols_ * 2;
  const int n = last - first + 1;
  // Written as a run: no wrapping, and the bottom-right cell too.
  if (!utf8_) {
    chtype *chars = row_chars_.data();
    for (int c = first; c <= last; c++) {
      const unsigned char ch = cell[c * 2], a = cell[c * 2 + 1];
      chars[c - first] = fallback_[ch] | attr_of_[a] | COLOR_PAIR(pair_of_[a]);
    }
    mvwaddchnstr(pad_, r, first, chars, n);
    return;
  }
  cchar_t *cells = row_cells_.data();
  for (int c = first; c <= last; c++) {
    const unsigned char ch = cell[c * 2], a = cell[c * 2 + 1];
    const wchar_t wc[2] = {ch == 0 ? L' ' : static_cast<wchar_t>(cp437_unicode[ch]), 0};
    setcchar(&cells[c - first], wc, attr_of_[a], pair_of_[a], nullptr);
  }
  mvwadd_wchnstr(pad_, r, first, cells, n);
}

// A row holding code points, drawn whole: each character beyond CP437 where
// its cells are whole, with its mark (else its byte); each cell written by
// itself, the right half of a wide character left to it.
void Terminal::draw_wide_row(int r) {
  const unsigned char *cell = shown_.data() + (size_t)r * cols_ * 2;
  const uint32_t *g = shown_glyphs_.data() + (size_t)r * cols_;
  const uint32_t *m = shown_marks_.data() + (size_t)r * cols_;
  cchar_t *cells = row_cells_.data();
  for (int c = 0; c < cols_; c++) {
    const unsigned char ch = cell[c * 2], a = cell[c * 2 + 1];
    wchar_t wc[3] = {ch == 0 ? L' ' : static_cast<wchar_t>(cp437_unicode[ch]), 0, 0};
    const bool left = g[c] != 0 && g[c] != TEXT_WIDE_RIGHT;
    const bool two = left && unicode_cells(g[c]) == 2;
    if (left && (!two || (c + 1 < cols_ && g[c + 1] == TEXT_WIDE_RIGHT))) {
      wc[0] = static_cast<wchar_t>(g[c]);
      wc[1] = static_cast<wchar_t>(m[c]);
    }
    setcchar(&cells[c], wc, attr_of_[a], pair_of_[a], nullptr);
  }
  for (int c = 0; c < cols_; c++) {
    if (g[c] == TEXT_WIDE_RIGHT && c > 0 && g[c - 1] != 0 && g[c - 1] != TEXT_WIDE_RIGHT &&
        unicode_cells(g[c - 1]) == 2)
      continue;
    mvwadd_wch(pad_, r, c, &cells[c]);
  }
}

// A terminal too small for the frame: the notice, wrapped to the width, on
// a cleared screen, and below it the middle of the picture as far as it
// fits: the boxes sit there, so the quit question can be read and answered.
// A narrow terminal keeps the first column of a box's text (10) in view.
void Terminal::show_notice() {
  if (!notice_) clearok(curscr, TRUE);  // nothing of the old picture stays
  char lines[8][128];
  int max = LINES / 2 > 0 ? LINES / 2 : 1;
  int count = term_notice(COLS, LINES, lines, max < 8 ? max : 8);
  werase(stdscr);
  for (int i = 0; i < count; i++) mvwaddnstr(stdscr, i, 0, lines[i], COLS);
  if (curs_state_ != 0) {
    curs_set(0);
    curs_state_ = 0;
  }
  wnoutrefresh(stdscr);
  if (LINES > count && COLS >= 1) {
    int rows = LINES - count < TEXT_ROWS ? LINES - count : TEXT_ROWS;
    int cols = COLS < TEXT_COLS ? COLS : TEXT_COLS;
    int top = (TEXT_ROWS - rows) / 2, left = (TEXT_COLS - cols) / 2;
    if (left > 9) left = 9;
    touchwin(pad_);
    pnoutrefresh(pad_, top, left, count, 0, count + rows - 1, cols - 1);
    pic_row_ = count, pic_col_ = 0, pic_top_ = top, pic_left_ = left;
  }
  doupdate();
  notice_ = true;
  dropped_ = 0;
}

void Terminal::show() {
  if (LINES < MIN_ROWS || COLS < TEXT_COLS) {
    show_notice();
    return;
  }
  // A terminal one row short leaves out the rule above the footer when
  // that row holds only lines, so that the frame closes; else the last row.
  int dropped = LINES < TEXT_ROWS ? term_short_dropped_row(shown_.data(), cols_) : 0;
  bool whole = whole_;
  if (notice_ || dropped != dropped_) {
    werase(stdscr);
    wnoutrefresh(stdscr);
    touchwin(pad_);
    notice_ = false;
    dropped_ = dropped;
    whole = true;
  }
  pic_row_ = pic_col_ = pic_top_ = pic_left_ = 0;
  // A cursor on the row left out is not shown.
  bool visible = cursor_visible_ && cursor_y_ != dropped_;
  int want = visible ? 1 : 0;
  if (curs_state_ != want) {
    curs_set(want);
    curs_state_ = want;
  }
  if (cursor_x_ >= 1 && cursor_x_ <= cols_ && cursor_y_ >= 1 && cursor_y_ <= rows_)
    wmove(pad_, cursor_y_ - 1, cursor_x_ - 1);
  const int cols = COLS < cols_ ? COLS : cols_;
  if (!whole) {
    // Only the cells drawn since the last showing go to the screen, then the
    // cursor's cell, so that the screen's cursor follows the pad's.
    for (int r = 0; r < rows_; r++)
      if (dirty_first_[r] <= dirty_last_[r]) copy_out(r, dirty_first_[r], dirty_last_[r]);
    if (cursor_x_ >= 1 && cursor_x_ <= cols_ && cursor_y_ >= 1 && cursor_y_ <= rows_)
      copy_out(cursor_y_ - 1, cursor_x_ - 1, cursor_x_ - 1);
  } else if (dropped_ == 0 || dropped_ == TEXT_ROWS) {
    int rows = LINES < rows_ ? LINES : rows_;
    pnoutrefresh(pad_, 0, 0, 0, 0, rows - 1, cols - 1);
  } else {
    // The rows above the one left out, then those below it, one row up.
    pnoutrefresh(pad_, 0, 0, 0, 0, dropped_ - 2, cols - 1);
    pnoutrefresh(pad_, dropped_, 0, dropped_ - 1, 0, TEXT_ROWS - 2, cols - 1);
  }
  std::fill(dirty_first_.begin(), dirty_first_.end(), cols_);
  std::fill(dirty_last_.begin(), dirty_last_.end(), -1);
  whole_ = false;
  doupdate();
}

// Copies cells `first`..`last` of the pad's row `r` to the screen, on the
// terminal's row that shows it (none for the row a 24-row terminal leaves out).
void Terminal::copy_out(int r, int first, int last) {
  int at = r;
  if (dropped_ != 0 && dropped_ != TEXT_ROWS) {
    if (r == dropped_ - 1) return;
    if (r > dropped_ - 1) at = r - 1;
  }
  const int cols = COLS < cols_ ? COLS : cols_;
  if (at >= LINES || first >= cols) return;
  pnoutrefresh(pad_, r, first, at, first, at, last < cols ? last : cols - 1);
}

void Terminal::present(const unsigned char *page, int cursor_x, int cursor_y, bool cursor_visible) {
  if (!started_ || restored_) return;
  if (g_winch) {
    // The new size comes with the next key read: take it now, so that the
    // picture shown is already the new one.
    pump_input(0);
    if (g_winch) {
      // No key read reports it (curses set no handler of its own).
      winsize ws{};
      if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resizeterm(ws.ws_row, ws.ws_col);
      take_new_size();
    }
    return;
  }
  fit_window();
  // The planes are read only once a character beyond CP437 has been drawn.
  const bool planes = console_glyphs_written();
  cursor_x_ = cursor_x;
  cursor_y_ = cursor_y;
  cursor_visible_ = cursor_visible;
  const bool changed = take_page(page, planes ? console_glyphs(page) : nullptr,
                                 planes ? console_marks(page) : nullptr);
  // An unchanged picture with the cursor as it was costs no terminal update.
  if (!changed && !whole_ && !notice_ && cursor_x == shown_cx_ && cursor_y == shown_cy_ &&
      cursor_visible == shown_cvis_)
    return;
  shown_cx_ = cursor_x;
  shown_cy_ = cursor_y;
  shown_cvis_ = cursor_visible;
  show();
}

// A mouse event, moved to the cell of the picture it fell on.
void Terminal::put_mouse() {
  MEVENT ev;
  if (getmouse(&ev) != OK) return;
  int kind = 0;
  if (ev.bstate & BUTTON1_DOUBLE_CLICKED)
    kind = MOUSE_DOUBLE;
  else if (ev.bstate & BUTTON1_CLICKED)
    kind = MOUSE_CLICK;
  else if (ev.bstate & BUTTON4_PRESSED)
    kind = MOUSE_WHEEL_UP;
  else if (ev.bstate & BUTTON5_PRESSED)
    kind = MOUSE_WHEEL_DOWN;
  if (kind == 0 || ev.y < pic_row_ || ev.x < pic_col_) return;
  int x = ev.x - pic_col_ + pic_left_ + 1, y = ev.y - pic_row_ + pic_top_ + 1;
  if (dropped_ != 0 && y >= dropped_) y++;  // below the row left out
  if (x > cols_ || y > rows_) return;
  mouse_put(kind, x, y);
}

void Terminal::put_key(int r, wint_t wc) {
  if (r == KEY_CODE_YES) {
    if (wc == KEY_MOUSE) {
      put_mouse();
      return;
    }
    if (wc == KEY_RESIZE) {
      take_new_size();
      return;
    }
    for (const KeyMap &k : g_keymap)
      if (static_cast<wint_t>(k.key) == wc) {
        bios_put_key(k.scan, k.ch);
        return;
      }
    return;
  }
  for (const KeyMap &k : g_charmap)
    if (static_cast<wint_t>(k.key) == wc) {
      bios_put_key(k.scan, k.ch);
      return;
    }
  if (wc < 0x20) {
    bios_put_key(0, static_cast<unsigned char>(wc));
    return;
  }
  unsigned char c;
  if (unicode_to_cp437(static_cast<uint32_t>(wc), &c)) bios_put_key(0, c);
}

bool Terminal::next_input(int timeout_ms, Input *in) {
  wtimeout(pad_, timeout_ms);
  in->r = wget_wch(pad_, &in->wc);
  return in->r != ERR;
}

// Curses gives a sequence it does not know as Esc and the characters after
// it. Esc alone, with nothing after it within the Esc delay, is Esc; Esc
// and a digit, with nothing after them, F1..F10; Esc before a key, a
// second Esc or a character (what Alt sends) leaves that key alone; the rest
// of an unknown sequence is dropped with it.
void Terminal::take_input(Input in) {
  // Each round takes input; the bound only keeps a flood of Esc finite.
  for (int round = 0; round < 64; round++) {
    if (in.r != OK || in.wc != 27) {
      put_key(in.r, in.wc);
      return;
    }
    Input after;
    if (!next_input(0, &after)) {
      bios_put_key(0x01, 27);
      return;
    }
    if (after.r != OK || after.wc == 27) {
      in = after;
      continue;
    }
    if (EscTail::begins(static_cast<int>(after.wc))) {
      if (!skip_sequence(static_cast<int>(after.wc), &in)) return;
      continue;
    }
    unsigned char f = esc_digit_scan(static_cast<int>(after.wc));
    if (f == 0) return;
    if (!next_input(get_escdelay(), &in)) {
      bios_put_key(f, 0);
      return;
    }
  }
}

// Reads the rest of a sequence that began with Esc and `first`, waiting up to
// the Esc delay for each character. Returns 1 with the input that followed
// it when that is a key of its own; 0 when the sequence took everything.
bool Terminal::skip_sequence(int first, Input *after) {
  EscTail tail(first);
  for (;;) {
    if (!next_input(get_escdelay(), after)) return false;
    if (after->r != OK) return true;
    EscTail::Step s = tail.feed(static_cast<int>(after->wc));
    if (s == EscTail::DONE) return false;
    if (s == EscTail::OUT) return true;
  }
}

void Terminal::pump_input(int timeout_ms) {
  check_signals();
  if (!started_ || restored_) return;
  // Everything already typed is moved over while the BIOS buffer has room;
  // the rest waits at the terminal, so that no key typed ahead is lost.
  Input in;
  if (bios_keys_waiting() < BIOS_KEY_BUFFER && next_input(timeout_ms < 0 ? 0 : timeout_ms, &in)) {
    take_input(in);
    for (int i = 0; i < 256 && bios_keys_waiting() < BIOS_KEY_BUFFER; i++) {
      if (!next_input(0, &in)) break;
      take_input(in);
    }
  }
  check_signals();
}

// The retrace wait sleeps on the terminal's input, so that a key typed during
// it is taken at once. A terminal that has gone (hang-up, error) is slept on
// like a clock: its input never comes.
void Terminal::wait_input(uint64_t ns) {
  if (!started_ || restored_) {
    ConsoleBackend::wait_input(ns);
    return;
  }
  pollfd p = {in_fd_, POLLIN, 0};
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / 1000000000ull);
  ts.tv_nsec = static_cast<long>(ns % 1000000000ull);
  // A signal ends the wait early, so that the program can act on it promptly.
  if (ppoll(&p, 1, &ts, nullptr) <= 0) return;
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
    nanosleep(&ts, nullptr);
    return;
  }
  pump_input(0);
}

void Terminal::restore() {
  if (!started_ || restored_) return;
  restored_ = true;
  curs_set(1);
  endwin();
}

void Terminal::stop() {
  restore();
  if (pad_) delwin(pad_);
  if (screen_) delscreen(screen_);
  // The window-size handler put in at the start goes; a later start puts it
  // in again over what was there before.
  if (started_) sigaction(SIGWINCH, &g_curses_winch, nullptr);
  pad_ = nullptr;
  screen_ = nullptr;
  started_ = restored_ = notice_ = false;
  shown_valid_ = false;
  whole_ = true;
  curs_state_ = -1;
}

Terminal g_terminal;

}  // namespace

void terminal_stop() {
  g_terminal.stop();
}

void terminal_set_esc_delay(int ms) {
  g_terminal.esc_delay_ = ms;
  set_escdelay(ms);
}

void terminal_shown_row(int row, uint32_t *chars, unsigned long *looks, int n) {
  int y, x;
  getyx(curscr, y, x);
  for (int c = 0; c < n; c++) {
    chars[c] = 0;
    looks[c] = 0;
    cchar_t cc;
    if (row >= LINES || c >= COLS || mvwin_wch(curscr, row, c, &cc) != OK) continue;
    wchar_t wc[CCHARW_MAX + 1] = {};
    attr_t a = 0;
    short pair = 0;
    getcchar(&cc, wc, &a, &pair, nullptr);
    chars[c] = static_cast<uint32_t>(wc[0]);
    looks[c] = (static_cast<unsigned long>(a) & ~static_cast<unsigned long>(A_COLOR)) |
               (static_cast<unsigned long>(pair) << 32);
  }
  // Reading moved curses' idea of where the terminal's cursor stands.
  wmove(curscr, y, x);
}

int terminal_start(char *why, size_t n) {
  return terminal_start_on(stdin, stdout, why, n);
}

int terminal_start_on(FILE *in, FILE *out, char *why, size_t n) {
  if (!g_terminal.start(in, out, why, n)) return 0;
  console_set_backend(&g_terminal);
  return 1;
}

// The terminal database's own calls come last: <term.h> makes a macro of
// every capability's name.
#include <term.h>

namespace {

void terminal_type(const char *term, int fd, bool *found, bool *addressable) {
  int err = 0;
  *found = *addressable = false;
  if (setupterm(term, fd, &err) != OK) return;
  *found = true;
  const char *cup = tigetstr("cup");
  *addressable = cup != nullptr && cup != reinterpret_cast<char *>(-1) && tigetflag("hc") <= 0;
  del_curterm(cur_term);
}

}  // namespace
