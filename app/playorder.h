// F3 on the device panel: the play order. The player plays its files in the
// order of its directory's entries; the user picks a file up, carries it
// through the list with the cursor keys and drops it, and the new order is
// stored with one directory store.
#pragma once

/// Device row of the first picked file, -1 while none is picked.
extern int picked;
/// How many files are picked: they stand together from row `picked`.
extern int picked_n;

/// F3 on the device panel: picks up the marked files, gathered in their
/// order where the first of them stands, or with none marked the cursor's
/// file (an empty panel does nothing).
void F_pick_file();
/// Whether device row `row` is one of the picked files.
bool is_picked(int row);
/// While files are picked, takes every key: Up, Down, PgUp, PgDn, Home and
/// End carry them, the other rows moving round them; Enter or F3 drops them
/// and stores the new order; Esc puts every row back where it was; other keys
/// do nothing.
/// Returns 0 when no file is picked, leaving the key to the key map.
int picked_key(signed char key);
