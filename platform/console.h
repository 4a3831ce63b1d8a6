// The PC console as the application sees it: VGA colour text memory, the
// conio library, the video BIOS services it uses and the BIOS keyboard buffer.
//
// Text memory: 4 pages of text_page_bytes() bytes; cell (column c, row r),
// 1-based, is at offset ((r-1)*text_cols() + (c-1))*2 of its page, character
// byte then attribute byte (background*16 + foreground), as in a VGA text
// mode of that size. At 80x25 a page is 4096 bytes. Console output always
// goes to page 0, in the current colours; the displayed page is what a
// backend shows.
//
// The picture is as large as the terminal's window, never smaller than
// 80x25: the backend sets the size (console_resize) and the program lays
// its screens out on text_cols() x text_rows().
//
// Nothing here talks to a terminal: a ConsoleBackend (the ncursesw terminal or
// the headless one used by tests) shows the displayed page and delivers keys.
#pragma once

#include <cstdint>

/// The design's picture, which is also the smallest one.
constexpr int TEXT_COLS = 80;
constexpr int TEXT_ROWS = 25;
/// A page at 80x25.
constexpr int TEXT_PAGE_BYTES = 4096;
constexpr int TEXT_PAGES = 4;
/// The largest picture; a larger window shows it at its top left.
constexpr int TEXT_MAX_COLS = 400;
constexpr int TEXT_MAX_ROWS = 200;

/// Start of text memory (page 0); page p begins text_page_bytes() * p
/// further. It moves when the picture's size changes.
extern unsigned char *vtxt;

/// The picture's size in cells.
int text_cols();
int text_rows();
/// Bytes from one page to the next: the page's cells rounded up to 4 KB.
int text_page_bytes();
/// Sets the picture's size, held to 80x25 .. TEXT_MAX_COLS x TEXT_MAX_ROWS.
/// Each page keeps its top-left cells that still fit, the rest is blank;
/// then the repaint hook (if any) draws page 0 anew at the new size and page
/// 1 takes a copy of it, so whichever page is displayed shows the new
/// picture. The backend calls it when the terminal's window changes.
void console_resize(int cols, int rows);
/// The program's painter of its whole current screen at the new size
/// (nullptr: none). Called by console_resize with the cursor and colours
/// saved and restored around it; the terminal is neither shown nor read
/// while it runs.
void console_on_resize(void (*repaint)());

enum COLORS {
  BLACK,
  BLUE,
  GREEN,
  CYAN,
  RED,
  MAGENTA,
  BROWN,
  LIGHTGRAY,
  DARKGRAY,
  LIGHTBLUE,
  LIGHTGREEN,
  LIGHTCYAN,
  LIGHTRED,
  LIGHTMAGENTA,
  YELLOW,
  WHITE
};

constexpr int _NOCURSOR = 0;
constexpr int _NORMALCURSOR = 2;

// ---- characters beyond CP437 ----
// On a terminal that shows UTF-8, a cell may hold any character: beside the
// text memory each page has one code point per cell (0: the cell shows its
// CP437 byte). A double-width character takes its cell and the next one,
// which holds TEXT_WIDE_RIGHT. The byte of such a cell is the character's
// CP437 form, or '?', so the text memory alone reads as a CP437 terminal
// would show it. Every CP437 write into a cell clears its code point.
constexpr uint32_t TEXT_WIDE_RIGHT = 0xFFFFFFFFu;
/// Whether the terminal shows characters beyond CP437 (set by the backend).
bool console_unicode();
void console_set_unicode(bool on);
/// The code points of the page that begins at `page` (a page of vtxt).
const uint32_t *console_glyphs(const unsigned char *page);
/// The combining mark drawn over each cell of that page (0: none).
const uint32_t *console_marks(const unsigned char *page);
/// Whether any cell has held a code point or a mark since the last reset or
/// size change: while not, both planes are all 0 and need no reading.
bool console_glyphs_written();
/// Copies the code points of page `from` to page `to` (as the text memory's
/// bytes are copied, e.g. page 0 frozen on page 1).
void console_copy_glyphs(int from, int to);
/// Writes the character `u` at the cursor in the current colours, in
/// unicode_cells(u) cells: as its CP437 byte where it has one, else by its
/// code point. A combining mark (no cells) goes over the cell before the
/// cursor on its row (one mark a cell), and only where the terminal shows
/// UTF-8. The caller keeps a double-width character off the row's last cell.
void cput_unicode(uint32_t u);

// ---- conio ----
/// Moves the cursor to column x, row y (1-based); out-of-range values are ignored.
void gotoxy(int x, int y);
int wherex();
int wherey();
void textcolor(int color);
void textbackground(int color);
/// Formats like printf and writes at the cursor in the current colours. After
/// the last column output goes on at column 1 of the next row; a character
/// written into the last cell of the last row scrolls page 0 up one row. '\n' moves down a row,
/// '\r' to column 1. Returns the number of characters written.
int cprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
/// Writes the string `s` as cprintf("%s", s) does, without formatting it;
/// returns its last character (0 for an empty string).
int cputs(const char *s);
/// 0 hides the cursor, 2 is the normal underline cursor.
void _setcursortype(int type);
/// Nonzero when a key is waiting (polls the backend without blocking). Shows
/// the displayed page first when 1/70 s has passed since it was last shown.
int kbhit();
/// Waits for a key and returns its character; for an extended key 0, then its
/// scan code on the next call. Shows the displayed page while it waits.
int getch();

// ---- video BIOS and VGA ----
/// Mode 3: clears page 0 to spaces in light grey on black, shows page 0,
/// cursor to (1, 1), colours light grey on black.
void bios_set_video_mode3();
/// Displays text page `page` (0..3).
void bios_set_display_page(unsigned char page);
unsigned char bios_display_page();
/// Waits for the start of the next vertical retrace (a 1/70 s boundary of the
/// clock), then shows the displayed page. The wait sleeps on the terminal's
/// input and ends early when a key arrives; it does not sleep at all while a
/// key waits in the buffer, nor from the moment getch() takes a key until
/// page 0, written after that, has been shown (at most 8 waits in a row).
void vga_wait_retrace();
/// Whether a retrace wait sleeps until the next 1/70 s boundary (true, the
/// default) or counts as a retrace that has just begun. The file manager
/// turns the sleep off: it shows each picture at once and sleeps in
/// console_idle() until its picture changes.
void vga_retrace_sleeps(bool on);
/// Asks the next console_idle() to return by monotonic time `ns` at the
/// latest: the next moment a part of the picture changes by itself.
void console_wake_at(uint64_t ns);
/// Shows the displayed page, then sleeps until terminal input (a key, a
/// mouse event, a resize) or a signal arrives, or until the earliest time
/// asked with console_wake_at() since the last idle (at most a minute).
/// Returns at once when a key or mouse event is waiting.
void console_idle();

// ---- BIOS keyboard buffer ----
/// Drops every waiting key (head := tail). The second half of an extended key
/// that getch() has already begun is kept.
void bios_flush_keyboard();
/// Appends a key entry as the keyboard interrupt would; dropped when the
/// buffer (15 entries) is full.
void bios_put_key(unsigned char scan, unsigned char ch);
/// Number of entries waiting.
int bios_keys_waiting();
/// The entries the buffer holds.
constexpr int BIOS_KEY_BUFFER = 15;

// ---- backends ----
/// Shows the displayed page and delivers keys.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  /// Shows the text_cols() x text_rows() cells at `page` (character,
  /// attribute pairs) and the cursor.
  virtual void present(const unsigned char *page, int cursor_x, int cursor_y,
                       bool cursor_visible) = 0;
  /// Moves terminal input into the BIOS buffer (bios_put_key), waiting up to
  /// `timeout_ms` for some (0: do not wait).
  virtual void pump_input(int timeout_ms) = 0;
  /// Called by getch() when it must block with the buffer empty; lets a
  /// scripted backend supply the next key. Default: pump_input with a wait.
  virtual void wait_key() { pump_input(1000 / 70 + 1); }
  /// Lets up to `ns` nanoseconds pass, returning early when terminal input
  /// arrives (moved into the BIOS buffer). Default: sleeps on the clock.
  virtual void wait_input(uint64_t ns);
  /// Called by vga_wait_retrace() after its wait (or in its place).
  virtual void on_retrace() {}
  /// Gives the terminal back in its normal mode; may be called more than once.
  virtual void restore() {}
};

/// Installs the backend (nullptr: none, output only to memory). Not owned.
void console_set_backend(ConsoleBackend *b);
ConsoleBackend *console_backend();
/// Shows the displayed page through the backend now.
void console_present();
/// Shows it when more than 1/70 s has passed since the last showing; cheap
/// enough for the link's ready wait, which runs once per page it moves.
void console_present_if_due();
/// Counts the displayed page as shown now without showing it, so that the
/// next console_present_if_due() shows it only once 1/70 s has passed: a
/// notice of work that may be over at once (the detection of a player that
/// answers in a millisecond) reaches the terminal only if the work lasts
/// long enough for it to be seen.
void console_present_later();
/// Restores the terminal (backend's restore); safe to call more than once.
void console_restore();
/// Resets text memory (80x25, no repaint hook), cursor, colours, page and
/// keyboard to their power-on state (tests start from here).
void console_reset();
