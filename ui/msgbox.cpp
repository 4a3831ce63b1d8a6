// Message boxes. Every box formats its message once, lays it out in the 60
// column text area centred on row 12 and frames it; the boxes differ only in
// their prompt and in how they wait for keys.
#include "ui/msgbox.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/mouse.h"
#include "ui/keys.h"
#include "ui/screen.h"

// Layout state of the last message laid out.
static char start_x = 10;
static int y;
static int x;
static char lines;
static char totlines;

static const int STR_SIZE = 512;

static void (*g_sink)(const char *) = nullptr;

void set_box_sink(void (*sink)(const char *message)) {
  g_sink = sink;
}

/// Advances the line count for `c`; 1 when `c` ends the line, and then
/// *consumed tells whether `c` is swallowed by the break.
static int line_break(char c, int *consumed) {
  x++;
  *consumed = (c == '\n' || c == ' ');
  if (c == '\n' || (c == ' ' && x > 45) || x > 59) {
    x = 0;
    return 1;
  }
  return 0;
}

static void paint(const char *str) {
  int consumed;
  start_x = 10;
  lines = 1;
  x = 0;
  for (const char *p = str; *p; p++)
    if (line_break(*p, &consumed)) lines++;
  totlines = lines;

  y = 12 - (totlines / 2);
  gotoxy(start_x, y);
  textcolor(BLACK);
  textbackground(LIGHTGRAY);
  lines = (char)y;
  x = 0;
  for (const char *p = str; *p; p++) {
    if (line_break(*p, &consumed)) {
      complete_line(start_x + 60);
      lines++;
      gotoxy(start_x, lines);
      if (consumed) continue;
    }
    // Painted one by one: a '%' from an argument is never read as a format.
    // The console takes these bytes as cursor moves (a name may hold them):
    // shown as '?', as the panels show them, they keep the box in place.
    char c = (*p == '\r' || *p == '\b' || *p == '\a') ? '?' : *p;
    cprintf("%c", c);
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

static void frame(const char *prompt) {
  draw_box(start_x, y, start_x + 60, y + totlines, prompt);
}

// Makes the part `part` of the prompt just framed a click zone for key `ch`:
// the prompt ends one cell before the box's right edge, on its bottom row.
static void button(const char *prompt, const char *part, unsigned char ch) {
  const char *at = strstr(prompt, part);
  if (at == nullptr) return;
  int first = start_x + 60 - ((int)strlen(prompt) + 1);
  int x0 = first + (int)(at - prompt);
  mouse_add_zone(y + totlines, x0, x0 + (int)strlen(part) - 1, 0, ch);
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
  frame("[> OK <]");
  button("[> OK <]", "[> OK <]", K_ENTER);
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
  const char *prompt = "Escape: [> NO <] - [> YES <] :Enter";
  frame(prompt);
  button(prompt, "Escape: [> NO <]", K_ESCAPE);
  button(prompt, "[> YES <] :Enter", K_ENTER);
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
  frame(str2);
  // Each digit of the prompt answers with itself.
  for (int d = 1; d <= n_choice; d++) {
    char digit[2] = {(char)('0' + d), 0};
    button(str2, digit, (unsigned char)digit[0]);
  }
  for (;;) {
    signed char key = dialog_key();
    if (key > '0' && key - '0' <= n_choice) {
      mouse_clear_zones();
      return (char)(key - '0');
    }
  }
}
