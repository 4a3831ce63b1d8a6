// The headless console backend for tests: no terminal, the same text memory.
// Tests read the cells of page 0 and script the keys a user would type.
//
// A scripted key reaches the BIOS buffer when the program blocks in getch()
// with the buffer empty, or at a retrace wait when the buffer is empty and at
// least three retrace waits have passed since the last scripted key arrived
// (about one key per main-loop pass). So a key is never "typed before" a box
// unless the test says so with type_ahead().
#pragma once

#include <string>

namespace headless {

/// Installs the headless backend and resets console, keyboard and script.
void install();

/// Appends an ordinary key (character code, CP437) to the script.
void key(int ch);
/// Appends an extended key (character 0, scan code), e.g. 0x3F for F5.
void ext(int scan);
/// Appends each byte of `text` as an ordinary key.
void keys(const char *text);
/// Puts a key into the BIOS buffer at once, as if typed before the program looks.
void type_ahead(int ch, int scan = 0);
/// Number of scripted keys not yet delivered.
int pending();

/// Called when the program waits for a key that no script will bring (a getch
/// with nothing scripted, or 2000 retrace waits in a row with nothing to
/// deliver). Default: prints a message and aborts. Tests usually throw.
void set_starve_hook(void (*hook)());

/// The window takes the size `cols` x `rows`, as a terminal's window does
/// (the console's repaint runs), and the new picture is shown.
void resize(int cols, int rows);

/// Character byte and attribute of cell (col, row), 1-based, of page 0.
unsigned char ch(int col, int row);
unsigned char attr(int col, int row);
/// The text_cols() characters of `row` (1-based) of page 0 as CP437 bytes.
std::string row(int row);
/// `len` characters of `row` from column `col`.
std::string text(int col, int row, int len);
/// The page shown last (as the terminal would show it), row `row`.
std::string shown_row(int row);
/// The attribute of cell (col, row), 1-based, of the page shown last.
unsigned char shown_attr(int col, int row);
/// Number of times the backend was asked to present.
long presents();
/// Number of retrace waits so far.
long retraces();

}  // namespace headless
