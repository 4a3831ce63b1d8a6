// How the text page looks on a terminal, decided without curses so that the
// choices can be tested: the colours a terminal kind gets for each attribute
// byte, the refusal of a terminal that cannot show the screen, the notice of a
// terminal that is too small, and which row a 24-row terminal leaves out.
#pragma once

#include <cstddef>

/// What a terminal can show.
enum TermKind {
  TERM_16_COLOURS,  // 16 colours and more than 128 pairs: bright colours of their own
  TERM_8_COLOURS,   // 8 colours: bright foregrounds are bold
  TERM_MONOCHROME,  // fewer than 8 colours, or NO_COLOR set: attributes only
};

/// The kind of a terminal: whether it has colours, how many and how many
/// colour pairs, and the NO_COLOR variable (any non-empty value asks for none).
TermKind term_kind(bool has_colours, int colours, int pairs, const char *no_color);

/// One attribute byte on a terminal: its colour pair (0 is white on black),
/// the curses colours of that pair, and the video attributes.
struct TermLook {
  int pair = 0;
  int fg = 7, bg = 0;  // curses colour numbers
  bool bold = false;
  bool reverse = false;
};

/// The look of attribute byte `attr` (background * 16 + foreground) on a
/// terminal of kind `kind`.
TermLook term_look(TermKind kind, unsigned char attr);

/// Whether a terminal of type `term` (nullptr when TERM is unset) can show
/// the screen: `found` tells whether the terminal database knows the type,
/// `addressable` whether it can move the cursor anywhere. 1 when it can;
/// else 0 and the line for stderr in `why`, with the way out. `prog` is the
/// program's name.
int term_usable(const char *prog, const char *term, bool found, bool addressable, char *why,
                size_t n);

/// The smallest terminal that shows the whole frame.
constexpr int TERM_MIN_COLS = 80;
constexpr int TERM_MIN_ROWS = 24;

/// The notice of a terminal of `cols` x `rows` that is too small, wrapped at
/// spaces to `cols` columns (a word longer than that is cut): at most
/// `max_lines` lines into `lines`. Returns the number of lines.
int term_notice(int cols, int rows, char (*lines)[128], int max_lines);

/// On a terminal one row short of the picture, the picture row (1-based) that
/// is left out: row 23 when it holds only line characters and spaces (the
/// rule above the footer), so that the frame's bottom edge still shows; else
/// row 25. `page` is the displayed text page, 25 rows of `cols` cells.
int term_short_dropped_row(const unsigned char *page, int cols = 80);

/// The picture's size on a terminal of `cols` x `rows`: the window's own,
/// never less than 80x25 (a terminal one row short leaves a row out, a
/// smaller one shows the notice) nor more than the largest picture, which
/// a larger window shows at its top left.
void term_picture_size(int cols, int rows, int *pic_cols, int *pic_rows);
