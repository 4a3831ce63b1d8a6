// Text memory, the conio functions, the video BIOS services and the BIOS
// keyboard buffer. Everything is drawn into memory; the backend shows the
// displayed page whenever the program waits, at most 70 times a second.
#include "platform/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/mouse.h"
#include "platform/process.h"

namespace headless {
ConsoleBackend *default_backend();
}

namespace {

int g_cols = TEXT_COLS, g_rows = TEXT_ROWS, g_page_bytes = TEXT_PAGE_BYTES;
std::vector<unsigned char> g_mem(size_t{TEXT_PAGES} * TEXT_PAGE_BYTES);
unsigned char *g_text = g_mem.data();
// The code point of each cell of each page (0: the cell's CP437 byte).
std::vector<uint32_t> g_glyphs(size_t{TEXT_PAGES} * TEXT_COLS * TEXT_ROWS);
std::vector<uint32_t> g_marks(size_t{TEXT_PAGES} * TEXT_COLS * TEXT_ROWS);  // combining marks
bool g_unicode = false;
bool g_glyphs_written = false;  // a cell held a code point since reset or resize
void (*g_repaint)() = nullptr;
bool g_repainting = false;  // the repaint hook runs: no showing, no reading
int g_x = 1, g_y = 1;
unsigned char g_attr = 0x07;
bool g_cursor_visible = true;
unsigned char g_page = 0;
ConsoleBackend *g_backend = nullptr;
uint64_t g_last_present = 0;
constexpr uint64_t RETRACE_NS = 1000000000ull / 70;

// Answering a key within a frame. From the moment a key is taken from the
// buffer until page 0, drawn after that, has been shown, and while a key
// waits in the buffer, a retrace wait does not sleep: it counts as a retrace
// that has just begun. So the pass that reads a key and the one that draws
// its effect follow at once, and at rest the passes keep the 70 Hz pace.
bool g_key_unshown = false;      // a key was taken and its picture is not shown yet
bool g_drawn_after_key = false;  // page 0 was written since that key was taken
// Retrace waits without sleep since the last key taken; past this bound they
// sleep again, so that a program that never takes the waiting key does not spin.
int g_unslept = 0;
constexpr int MAX_UNSLEPT = 8;
bool g_retrace_sleeps = true;
// The next moment the picture changes by itself, as the painters asked.
uint64_t g_wake_at = UINT64_MAX;
constexpr uint64_t MAX_IDLE_NS = 60 * 1000000000ull;

// The BIOS type-ahead buffer: 16 slots, one always free, as on the PC.
struct KeyEntry {
  unsigned char scan, ch;
};
KeyEntry g_keys[16];
int g_head = 0, g_tail = 0;
int g_second_half = -1;  // scan code still owed by getch() for an extended key

ConsoleBackend &backend() {
  if (g_backend == nullptr) g_backend = headless::default_backend();
  return *g_backend;
}

void scroll_page0() {
  memmove(g_text, g_text + g_cols * 2, (size_t)(g_rows - 1) * g_cols * 2);
  for (std::vector<uint32_t> *plane : {&g_glyphs, &g_marks}) {
    memmove(plane->data(), plane->data() + g_cols, (size_t)(g_rows - 1) * g_cols * 4);
    std::fill(plane->begin() + (g_rows - 1) * g_cols, plane->begin() + g_rows * g_cols, 0u);
  }
  unsigned char *last = g_text + (g_rows - 1) * g_cols * 2;
  for (int c = 0; c < g_cols; c++) {
    last[c * 2] = ' ';
    last[c * 2 + 1] = g_attr;
  }
}

void newline_row() {
  if (++g_y > g_rows) {
    scroll_page0();
    g_y = g_rows;
  }
}

void put_char(unsigned char c) {
  switch (c) {
    case '\n':
      newline_row();
      return;
    case '\r':
      g_x = 1;
      return;
    case '\a':
      return;
    case '\b':
      if (g_x > 1) g_x--;
      return;
    default:
      break;
  }
  unsigned char *cell = g_text + ((g_y - 1) * g_cols + (g_x - 1)) * 2;
  g_drawn_after_key = true;
  g_glyphs[(g_y - 1) * g_cols + (g_x - 1)] = 0;
  g_marks[(g_y - 1) * g_cols + (g_x - 1)] = 0;
  cell[0] = c;
  cell[1] = g_attr;
  if (++g_x > g_cols) {
    g_x = 1;
    newline_row();
  }
}

bool moves_cursor(unsigned char c) {
  return c == '\n' || c == '\r' || c == '\a' || c == '\b';
}

// Writes `n` characters at the cursor as put_char() does one at a time; a
// run of characters that stay on the row is written at once.
void put_text(const unsigned char *s, size_t n) {
  for (size_t i = 0; i < n;) {
    if (moves_cursor(s[i])) {
      put_char(s[i++]);
      continue;
    }
    const size_t room = (size_t)(g_cols - g_x + 1);
    size_t run = 0;
    while (run < room && i + run < n && !moves_cursor(s[i + run])) run++;
    const size_t at = (size_t)(g_y - 1) * g_cols + (g_x - 1);
    unsigned char *cell = g_text + at * 2;
    for (size_t k = 0; k < run; k++) {
      cell[k * 2] = s[i + k];
      cell[k * 2 + 1] = g_attr;
    }
    // While no cell has held a code point the planes are all 0 already.
    if (g_glyphs_written) {
      std::fill(g_glyphs.begin() + at, g_glyphs.begin() + at + run, 0u);
      std::fill(g_marks.begin() + at, g_marks.begin() + at + run, 0u);
    }
    g_drawn_after_key = true;
    i += run;
    g_x += (int)run;
    if (g_x > g_cols) {
      g_x = 1;
      newline_row();
    }
  }
}

void blank(unsigned char *from, size_t bytes) {
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    from[i] = ' ';
    from[i + 1] = 0x07;
  }
}

}  // namespace

unsigned char *vtxt = g_text;

int text_cols() {
  return g_cols;
}
int text_rows() {
  return g_rows;
}
int text_page_bytes() {
  return g_page_bytes;
}

void console_resize(int cols, int rows) {
  if (cols < TEXT_COLS) cols = TEXT_COLS;
  if (cols > TEXT_MAX_COLS) cols = TEXT_MAX_COLS;
  if (rows < TEXT_ROWS) rows = TEXT_ROWS;
  if (rows > TEXT_MAX_ROWS) rows = TEXT_MAX_ROWS;
  if (cols == g_cols && rows == g_rows) return;
  const int page_bytes = (cols * rows * 2 + 4095) / 4096 * 4096;
  std::vector<unsigned char> mem(TEXT_PAGES * (size_t)page_bytes);
  blank(mem.data(), mem.size());
  const int keep_cols = cols < g_cols ? cols : g_cols, keep_rows = rows < g_rows ? rows : g_rows;
  for (int p = 0; p < TEXT_PAGES; p++)
    for (int r = 0; r < keep_rows; r++)
      memcpy(mem.data() + p * page_bytes + r * cols * 2, g_text + p * g_page_bytes + r * g_cols * 2,
             (size_t)keep_cols * 2);
  g_mem.swap(mem);
  g_text = vtxt = g_mem.data();
  // What held other characters is drawn anew by the repaint.
  g_glyphs.assign((size_t)TEXT_PAGES * cols * rows, 0u);
  g_marks.assign(g_glyphs.size(), 0u);
  g_glyphs_written = false;
  g_cols = cols;
  g_rows = rows;
  g_page_bytes = page_bytes;
  if (g_x > g_cols) g_x = g_cols;
  if (g_y > g_rows) g_y = g_rows;
  g_drawn_after_key = true;
  if (g_repaint == nullptr || g_repainting) return;
  const int x = g_x, y = g_y;
  const unsigned char attr = g_attr;
  g_repainting = true;
  g_repaint();
  g_repainting = false;
  g_x = x, g_y = y, g_attr = attr;
  memcpy(g_text + g_page_bytes, g_text, (size_t)g_cols * g_rows * 2);
  console_copy_glyphs(0, 1);
}

bool console_unicode() {
  return g_unicode;
}

void console_set_unicode(bool on) {
  g_unicode = on;
}

static long page_of(const unsigned char *page) {
  const long p = (page - g_text) / g_page_bytes;
  return p >= 0 && p < TEXT_PAGES ? p : 0;
}

const uint32_t *console_glyphs(const unsigned char *page) {
  return g_glyphs.data() + page_of(page) * g_cols * g_rows;
}

bool console_glyphs_written() {
  return g_glyphs_written;
}

const uint32_t *console_marks(const unsigned char *page) {
  return g_marks.data() + page_of(page) * g_cols * g_rows;
}

void console_copy_glyphs(int from, int to) {
  if (!g_glyphs_written) return;  // both pages hold 0 in every cell
  const size_t cells = (size_t)g_cols * g_rows;
  for (std::vector<uint32_t> *plane : {&g_glyphs, &g_marks})
    std::copy(plane->begin() + from * cells, plane->begin() + (from + 1) * cells,
              plane->begin() + to * cells);
}

// A combining mark over the cell before the cursor (the left half of a wide
// character), which then shows by its code point.
static void put_mark(uint32_t u) {
  if (!g_unicode || g_x < 2) return;
  int at = (g_y - 1) * g_cols + (g_x - 2);
  if (g_glyphs[at] == TEXT_WIDE_RIGHT && g_x > 2) at--;
  if (g_glyphs[at] == TEXT_WIDE_RIGHT || g_marks[at] != 0) return;
  if (g_glyphs[at] == 0) g_glyphs[at] = cp437_unicode[g_text[at * 2]];
  g_marks[at] = u;
  g_glyphs_written = true;
}

void cput_unicode(uint32_t u) {
  const int cells = unicode_cells(u);
  if (cells == 0) {
    put_mark(u);
    return;
  }
  unsigned char c;
  if (cells == 1 && (unicode_to_cp437(u, &c) || !g_unicode)) {
    put_char(c);
    return;
  }
  for (int i = 0; i < cells; i++) {
    const int at = (g_y - 1) * g_cols + (g_x - 1);
    put_char('?');
    if (g_unicode) g_glyphs[at] = i == 0 ? u : TEXT_WIDE_RIGHT;
    g_glyphs_written = g_glyphs_written || g_unicode;
  }
}

void console_on_resize(void (*repaint)()) {
  g_repaint = repaint;
}

void gotoxy(int x, int y) {
  if (x < 1 || x > g_cols || y < 1 || y > g_rows) return;
  g_x = x;
  g_y = y;
}

int wherex() {
  return g_x;
}
int wherey() {
  return g_y;
}

void textcolor(int color) {
  g_attr = static_cast<unsigned char>((g_attr & 0xF0) | (color & 0x0F));
}

void textbackground(int color) {
  g_attr = static_cast<unsigned char>((g_attr & 0x0F) | ((color & 0x0F) << 4));
}

int cprintf(const char *format, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n < 0) return 0;
  if (n >= static_cast<int>(sizeof buf)) n = sizeof buf - 1;
  put_text(reinterpret_cast<const unsigned char *>(buf), (size_t)n);
  return n;
}

int cputs(const char *s) {
  const size_t n = strlen(s);
  put_text(reinterpret_cast<const unsigned char *>(s), n);
  return n ? static_cast<unsigned char>(s[n - 1]) : 0;
}

void _setcursortype(int type) {
  g_cursor_visible = type != _NOCURSOR;
}

int kbhit() {
  if (g_repainting) return g_head != g_tail || g_second_half >= 0;
  check_signals();
  console_present_if_due();
  if (g_second_half >= 0) return 1;
  backend().pump_input(0);
  return g_head != g_tail;
}

int getch() {
  if (g_second_half >= 0) {
    int s = g_second_half;
    g_second_half = -1;
    return s;
  }
  while (g_head == g_tail) {
    console_present();
    end_on_signal();
    backend().wait_key();
  }
  KeyEntry k = g_keys[g_head];
  g_head = (g_head + 1) % 16;
  g_key_unshown = true;
  g_drawn_after_key = false;
  g_unslept = 0;
  if (k.ch == 0) {
    g_second_half = k.scan;
    return 0;
  }
  return k.ch;
}

void bios_set_video_mode3() {
  g_drawn_after_key = true;
  blank(g_text, (size_t)g_page_bytes);
  std::fill(g_glyphs.begin(), g_glyphs.begin() + g_cols * g_rows, 0u);
  std::fill(g_marks.begin(), g_marks.begin() + g_cols * g_rows, 0u);
  g_page = 0;
  g_x = g_y = 1;
  g_attr = 0x07;
  g_cursor_visible = true;
}

void bios_set_display_page(unsigned char page) {
  if (page < TEXT_PAGES) g_page = page;
}

unsigned char bios_display_page() {
  return g_page;
}

void vga_wait_retrace() {
  bool answering = g_key_unshown || g_head != g_tail || g_second_half >= 0;
  if (!g_retrace_sleeps) {
    // A retrace that has just begun.
  } else if (answering && g_unslept < MAX_UNSLEPT) {
    g_unslept++;
  } else {
    if (!answering) g_unslept = 0;
    uint64_t now = current_clock().now_ns();
    uint64_t next = (now / RETRACE_NS + 1) * RETRACE_NS;
    // A key typed meanwhile ends the wait: it counts as the retrace.
    backend().wait_input(next - now);
  }
  backend().on_retrace();
  console_present();
  check_signals();
}

void vga_retrace_sleeps(bool on) {
  g_retrace_sleeps = on;
}

void console_wake_at(uint64_t ns) {
  if (ns < g_wake_at) g_wake_at = ns;
}

void console_idle() {
  uint64_t wake = g_wake_at;
  g_wake_at = UINT64_MAX;
  console_present();
  check_signals();
  if (g_head != g_tail || g_second_half >= 0 || mouse_waiting() > 0) return;
  uint64_t now = current_clock().now_ns();
  if (wake > now + MAX_IDLE_NS) wake = now + MAX_IDLE_NS;
  // Input, a resize or a signal ends the wait early.
  if (wake > now) backend().wait_input(wake - now);
  check_signals();
}

void bios_flush_keyboard() {
  // Keys already typed at the terminal count as waiting: on the PC the
  // keyboard interrupt would have put them into the buffer by now. The
  // backend moves a buffer's worth at a time; the bound keeps a key held
  // down from keeping the flush going.
  for (int round = 0; round < 64; round++) {
    backend().pump_input(0);
    bool none = g_head == g_tail;
    g_head = g_tail;
    if (none) break;
  }
}

void bios_put_key(unsigned char scan, unsigned char ch) {
  int next = (g_tail + 1) % 16;
  if (next == g_head) return;
  g_keys[g_tail] = KeyEntry{scan, ch};
  g_tail = next;
}

int bios_keys_waiting() {
  return (g_tail - g_head + 16) % 16;
}

void console_set_backend(ConsoleBackend *b) {
  g_backend = b;
}

ConsoleBackend *console_backend() {
  return &backend();
}

void ConsoleBackend::wait_input(uint64_t ns) {
  current_clock().sleep_ns(ns);
}

void console_present() {
  if (g_repainting) return;
  g_last_present = current_clock().now_ns();
  backend().present(g_text + g_page * g_page_bytes, g_x, g_y, g_cursor_visible && g_page == 0);
  if (g_page == 0 && g_drawn_after_key) g_key_unshown = false;
}

// Where the screen is shown: at every retrace wait and key wait, at each key
// poll when due, and, during transfers, at the link's ready waits and retry
// pauses when due. A due check is one clock read, so the port accesses in
// between pay nothing for it.
void console_present_if_due() {
  uint64_t now = current_clock().now_ns();
  if (now - g_last_present >= RETRACE_NS) console_present();
}

void console_present_later() {
  g_last_present = current_clock().now_ns();
}

void console_restore() {
  backend().restore();
}

void console_reset() {
  g_repaint = nullptr;
  console_resize(TEXT_COLS, TEXT_ROWS);
  bios_set_video_mode3();
  blank(g_text + g_page_bytes, (size_t)(TEXT_PAGES - 1) * g_page_bytes);
  std::fill(g_glyphs.begin(), g_glyphs.end(), 0u);
  std::fill(g_marks.begin(), g_marks.end(), 0u);
  g_unicode = false;
  g_glyphs_written = false;
  g_head = g_tail = 0;
  g_second_half = -1;
  g_last_present = 0;
  g_key_unshown = false;
  g_unslept = 0;
  g_retrace_sleeps = true;
  g_wake_at = UINT64_MAX;
  mouse_reset();
}
