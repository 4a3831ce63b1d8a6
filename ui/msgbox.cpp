// Message boxes. Every box formats its message once, lays it out in the 60
// column text area centred on the picture (columns 10..69 about row 12 at
// 80x25) and frames it; the boxes differ only in their prompt and in how
// they wait for keys. The last box is remembered, so that a new window size
// shows it again in the new middle.
#include "ui/msgbox.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/mouse.h"
#include "ui/keys.h"
#include "ui/screen.h"

// Layout state of the last message laid out.
static int start_x = 10;
static int y;
static int x;
static char lines;
static char totlines;

static const int STR_SIZE = 512;

static void (*g_sink)(const char *) = nullptr;

// The box on the screen: its text and prompt, while no full repaint has
// covered it.
static char g_shown[STR_SIZE];
static char g_shown_prompt[48];
static bool g_up = false;

// The text area's first column and middle row: 10 and 12 at 80x25.
static int area_left() {
  return 10 + (text_cols() - TEXT_COLS) / 2;
}
static int area_middle() {
  return 12 + (text_rows() - TEXT_ROWS) / 2;
}

void set_box_sink(void (*sink)(const char *message)) {
  g_sink = sink;
}

/// Advances the line count for character `c` of `cells` cells; 1 when `c`
/// ends the line, and then *consumed tells whether `c` is swallowed by the
/// break. A wide character carried over by a hard cut counts its second
/// cell on the next line, so that no line takes more than 60 cells.
static int line_break(uint32_t c, int cells, int *consumed) {
  x += cells;
  *consumed = (c == '\n' || c == ' ');
  if (c == '\n' || (c == ' ' && x > 45) || x > 59) {
    x = *consumed || cells < 2 ? 0 : cells - 1;
    return 1;
  }
  return 0;
}

// The characters of a message as the box shows them: its bytes (CP437) on
// a terminal that shows CP437; on one that shows UTF-8, what is UTF-8 as
// that character and any other byte as its CP437 glyph, so that a name in
// either form reads as it should.
static std::vector<uint32_t> box_chars(const char *str) {
  std::vector<uint32_t> out;
  const size_t n = strlen(str);
  for (size_t i = 0; i < n;) {
    uint32_t u = (unsigned char)str[i];
    int k = console_unicode() ? utf8_decode(str + i, n - i, &u) : 1;
    if (k <= 1) {
      k = 1;
      u = (unsigned char)str[i];
      if (console_unicode() && u >= 0x80) u = cp437_unicode[u];
    }
    i += (size_t)k;
    out.push_back(u);
  }
  return out;
}

static int box_cells(uint32_t u) {
  return console_unicode() ? unicode_cells(u) : 1;
}

// Paints one character of a box's text at the cursor.
static void put_box_char(uint32_t u) {
  // The console takes these bytes as cursor moves (a name may hold them):
  // shown as '?', as the panels show them, they keep the box in place.
  if (u == '\r' || u == '\b' || u == '\a') u = '?';
  if (!console_unicode()) {
    // Painted one by one: a '%' from an argument is never read as a format.
    cprintf("%c", (char)u);
    return;
  }
  unsigned char c;
  if (u != 0 && unicode_to_cp437(u, &c) && u != 0x0A)
    cprintf("%c", (char)c);
  else
    cput_unicode(u);
}

static void paint(const char *str) {
  int consumed;
  if (str != g_shown) snprintf(g_shown, sizeof g_shown, "%s", str);
  g_shown_prompt[0] = 0;
  g_up = true;
  start_x = area_left();
  lines = 1;
  x = 0;
  const std::vector<uint32_t> chars = box_chars(str);
  for (uint32_t c : chars)
    if (line_break(c, box_cells(c), &consumed)) lines++;
  totlines = lines;

  y = area_middle() - (totlines / 2);
  gotoxy(start_x, y);
  textcolor(BLACK);
  textbackground(LIGHTGRAY);
  lines = (char)y;
  x = 0;
  for (uint32_t c : chars) {
    if (line_break(c, box_cells(c), &consumed)) {
      complete_line(start_x + 60);
      lines++;
      gotoxy(start_x, lines);
      if (consumed) continue;
    }
    put_box_char(c);
  }
  complete_line(start_x + 60);
}

// Formats the caller's message once into its own buffer (a longer one is
// cut) and paints it.
static void paint_formatted(const char *format, va_list ap) {
  char str[STR_SIZE];
  vsnprintf(str, sizeof str, format, ap);
  paint(str);
}

// With a sink, formats the message and hands it over (true); else paints it
// in the box (false).
static bool sink_or_paint(const char *format, va_list ap) {
  char str[STR_SIZE];
  vsnprintf(str, sizeof str, format, ap);
  if (!g_sink) {
    paint(str);
    return false;
  }
  g_sink(str);
  return true;
}

static const char OK_PROMPT[] = "[> OK <]";
static const char YES_NO_PROMPT[] = "Escape: [> NO <] - [> YES <] :Enter";

// Makes the part `part` of the prompt just framed a click zone for key `ch`:
// the prompt ends one cell before the box's right edge, on its bottom row.
static void button(const char *prompt, const char *part, unsigned char ch) {
  const char *at = strstr(prompt, part);
  if (at == nullptr) return;
  int first = start_x + 60 - ((int)strlen(prompt) + 1);
  int x0 = first + (int)(at - prompt);
  mouse_add_zone(y + totlines, x0, x0 + (int)strlen(part) - 1, 0, ch);
}

// The prompt's parts that answer a click: OK, No and Yes, each digit of a
// choice.
static void buttons(const char *prompt) {
  if (strcmp(prompt, OK_PROMPT) == 0) {
    button(prompt, OK_PROMPT, K_ENTER);
  } else if (strcmp(prompt, YES_NO_PROMPT) == 0) {
    button(prompt, "Escape: [> NO <]", K_ESCAPE);
    button(prompt, "[> YES <] :Enter", K_ENTER);
  } else if (prompt[0] == '[') {
    for (const char *p = prompt; *p; p++)
      if (*p >= '1' && *p <= '9') {
        char digit[2] = {*p, 0};
        button(prompt, digit, (unsigned char)*p);
      }
  }
}

static void frame(const char *prompt) {
  draw_box(start_x, y, start_x + 60, y + totlines, prompt);
  snprintf(g_shown_prompt, sizeof g_shown_prompt, "%s", prompt);
}

// A box that waits for an answer: framed, its buttons clickable.
static void frame_asking(const char *prompt) {
  frame(prompt);
  buttons(prompt);
}

void box_forget() {
  g_up = false;
}

int box_up() {
  return g_up ? 1 : 0;
}

void box_redraw() {
  char prompt[sizeof g_shown_prompt];
  snprintf(prompt, sizeof prompt, "%s", g_shown_prompt);
  paint(g_shown);
  // Its click zones move with it.
  bool asking = mouse_zones() > 0;
  mouse_clear_zones();
  if (asking)
    frame_asking(prompt);
  else
    frame(prompt);
}

void GUI_aff(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  paint_formatted(format, ap);
  va_end(ap);
}

void GUI_box(const char *format, ...) {
  if (g_sink) return;
  va_list ap;
  va_start(ap, format);
  paint_formatted(format, ap);
  va_end(ap);
  frame("");
}

void GUI_box_ok(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  bool sunk = sink_or_paint(format, ap);
  va_end(ap);
  if (sunk) return;
  frame_asking(OK_PROMPT);
  // A key already waiting closes the box at once.
  if (!kbhit()) {
    if (getch() == 0) getch();
  }
  flush_keys();
  mouse_clear_zones();
}

signed char dialog_key() {
  int key = 0;
  if (!kbhit()) {
    key = getch();
    if (key == 0) key = -getch();
  }
  flush_keys();
  return (signed char)key;
}

char GUI_box_yes_no(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  bool sunk = sink_or_paint(format, ap);
  va_end(ap);
  if (sunk) return 0;
  frame_asking(YES_NO_PROMPT);
  char answer = -1;
  while (answer < 0) {
    signed char key = dialog_key();
    int up = toupper((unsigned char)key);
    if (key == K_ENTER || up == 'Y') answer = 1;
    if (key == K_ESCAPE || up == 'N') answer = 0;
  }
  mouse_clear_zones();
  return answer;
}

char GUI_box_choice(int n_choice, const char *format, ...) {
  // No digit could answer a box for fewer than one choice: refuse it as one
  // for more than nine, rather than wait for ever.
  if (n_choice > 9 || n_choice <= 0) return -1;
  char str2[32];
  if (n_choice <= 2)
    snprintf(str2, sizeof str2, "[ 1 or 2 ]");
  else
    snprintf(str2, sizeof str2, "[ 1 to %i ]", n_choice);
  va_list ap;
  va_start(ap, format);
  bool sunk = sink_or_paint(format, ap);
  va_end(ap);
  if (sunk) return (char)n_choice;
  frame_asking(str2);
  for (;;) {
    signed char key = dialog_key();
    if (key > '0' && key - '0' <= n_choice) {
      mouse_clear_zones();
      return (char)(key - '0');
    }
  }
}
