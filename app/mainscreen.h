// The main screen and the help screen.
#pragma once

/// The title line's text.
extern const char *title;
/// The hint that takes the title's place every other turn.
extern const char *title2;
/// Which text the title line shows: -1 `title2`, any other value `title`.
extern int wtitle;
/// Title paints since the texts last swapped; past 30 they swap.
extern int title_timer;

/// Paints into page 0 the frame with both sides' figures, the title and the
/// footer counts, the panel rows left blank.
void draw_background();
/// Paints the title line's current text centred on row `line`, and counts the paint.
void aff_title(char line);
/// Paints device row `index` from the cursor in colours `text` on `back`, a long
/// name scrolled a step every fourth pass; an index outside the table paints nothing.
void aff_rio_file(int index, char text, char back);
/// Paints disk row `index` the same way, a directory as "/name -- [DIRECTORY]".
void aff_hd_file(int index, char text, char back);
/// Paints the device panel's 15 rows from `start`, the window first moved so
/// that it holds the cursor row; that row white on green while the panel has
/// the focus, marked rows yellow.
void aff_rio_files();
/// Paints the disk panel's rows the same way, directories light green.
void aff_hd_files();
/// F1: shows the help screen until a key is typed.
void draw_help();
/// The panel under cell (x, y) of the main screen: -1 the device panel, 1 the
/// disk panel (as `inuse`), 0 neither; on a panel, `*row` is the list row
/// shown there (past the list's end when the cell shows no row).
int panel_at(int x, int y, int *row);
