// Start-up, the main key loop and shutdown.
#pragma once

#include "app/state.h"

/// Start-up: screen, saved drive and directory, `end` registered, the
/// progress window made the link's progress hook, detection, first disk listing.
void zuna_startup();
/// The painting that opens each pass of the main loop: the page on display
/// frozen while the screen and both panels are drawn anew.
void zuna_paint_pass();
/// One pass: painting, then at most one key (and the clicks) applied; waits
/// for input when nothing happened.
void zuna_loop_pass();
/// Start-up, then the main loop for ever (the process ends through dos::exit).
[[noreturn]] void zuna_main();
/// Shutdown, run by dos::exit: text mode, cursor, drive and directory
/// restored, the terminal given back, the title and farewell printed.
void end();
/// Applies one key code of the key map to the shared state.
void apply_key(signed char key);
struct MouseEvent;
/// Applies one mouse event: a click on a panel row focuses that panel and
/// moves its cursor there, a double click on a directory row enters it, the
/// wheel moves the focused panel's cursor three rows. Nothing while a file is
/// carried (play order).
void apply_mouse(const MouseEvent &e);
