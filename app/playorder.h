// F3 on the device panel: the play order. The player plays its files in the
// order of its directory's entries; the user picks a file up, carries it
// through the list with the cursor keys and drops it, and the new order is
// stored with one directory store.
#pragma once

/// Device row of the picked file, -1 while none is picked.
extern int picked;

/// F3 on the device panel: picks up the cursor's file (an empty panel does nothing).
void F_pick_file();
/// While a file is picked, takes every key: Up, Down, PgUp, PgDn, Home and
/// End carry it, the other rows moving round it; Enter or F3 drops it and
/// stores the new order; Esc puts it back where it was; other keys do nothing.
/// Returns 0 when no file is picked, leaving the key to the key map.
int picked_key(signed char key);
