// The main screen and the help screen.
#pragma once

#include <cstdint>

/// The title line's text.
extern const char *title;
/// The hint that takes the title's place every other turn.
extern const char *title2;
/// Which text the title line shows: -1 `title2`, any other value `title`.
extern int wtitle;
/// Passes of the main loop since the texts last swapped; after 32 they swap.
extern int title_timer;

/// The screen's rhythms, kept as times: a pass of the main loop as the
/// display paced it (three frames of 1/70 s); the title's texts swap every
/// 32 passes (about 1.37 s), a long name steps every 4 (about 0.17 s).
constexpr uint64_t LOOP_PASS_NS = 3 * 1000000000ull / 70;
constexpr uint64_t TITLE_NS = 32 * LOOP_PASS_NS;
constexpr uint64_t SCROLL_STEP_NS = 4 * LOOP_PASS_NS;
/// Starts the rhythms' count at monotonic time `now_ns` (start-up).
void screen_start(uint64_t now_ns);
/// Sets the rhythms for a picture painted at monotonic time `now_ns`: the
/// title's text (wtitle, title_timer) and whether long names step in it
/// (scroll_timer 3: the first picture of a new step); asks the console to
/// wake at the title's next swap. Long names that scroll ask for their next
/// step as they are painted.
void screen_time(uint64_t now_ns);

/// Paints into page 0 the frame with both sides' figures, the title and the
/// footer counts, the panel rows left blank. A panel in the music view has
/// its footer's play time; the disk panel's tags for the pass are read here.
void draw_background();
/// Paints the title line's current text centred on row `line`.
void aff_title(char line);
/// Paints device row `index` from the cursor in colours `text` on `back`, a long
/// name scrolled a step every fourth pass; an index outside the table paints
/// nothing. In the music view (rio_music) a stored MPEG stream shows its play
/// time and bit rate in place of its size.
void aff_rio_file(int index, char text, char back);
/// Paints disk row `index` the same way, a directory as "/name -- [DIRECTORY]";
/// in the music view (hd_music) a music file as its tags, time and rate.
void aff_hd_file(int index, char text, char back);
/// Rows of either panel: 15 at 80x25, the window's height less 10.
int panel_rows();
/// Paints the device panel's rows from `start`, the window first moved so
/// that it holds the cursor row; that row white on green while the panel has
/// the focus, marked rows yellow.
void aff_rio_files();
/// Paints the disk panel's rows the same way, directories light green.
void aff_hd_files();
/// F1: shows the help screen until a key is typed.
void draw_help();
/// Paints the whole screen on display again (the main screen, or the help
/// screen while it waits, and the box on it, if any) at the picture's size:
/// the console's repaint when the window's size changes.
void repaint_screen();
/// The panel under cell (x, y) of the main screen: -1 the device panel, 1 the
/// disk panel (as `inuse`), 0 neither; on a panel, `*row` is the list row
/// shown there (past the list's end when the cell shows no row).
int panel_at(int x, int y, int *row);
