// The directory kept on the PC until it is safely on the player.
//
// The player holds one copy of its directory, in block 0, and rewrites it in
// place: a cut during that rewrite loses every file, although their blocks
// are intact. So before each store the block about to be written is kept in a
// state file, under what identifies the player, and removed once the store
// has succeeded. A later load that finds block 0 damaged can store the kept
// block again. A kept copy that cannot be written never stops the store.
#pragma once

#include <ctime>

#include "devicelink/crio.h"

/// Makes every directory store keep a copy for the player named `who` (the
/// image file's absolute path for the emulated player); with null or "" the
/// player is named by the link's port base. Off until called.
void kept_enable(const char *who);
/// No copies kept from now on (tests).
void kept_disable();

/// Writes the link's in-memory directory, as it is about to be stored, to the
/// kept copy of this player: 1, or 0 with the reason in `kept_problem` (the
/// store goes ahead). 1 and nothing written while off.
int kept_write(const CRio &r);
/// Removes this player's kept copy, if any.
void kept_drop(const CRio &r);
/// 1 when a sound kept copy for this player exists, with it in `out` when
/// not null; else 0.
int kept_find(const CRio &r, CDirBlock *out);
/// Stores this player's kept copy and loads the directory again: 1 when both
/// succeed (the copy then dropped), else 0 with the reason in last_error.
int kept_restore(CRio &r);
/// The time a kept directory was being stored: its own time stamp.
time_t kept_time(const CDirBlock &d);

/// Why the last kept_write failed ("" after one that succeeded).
extern char kept_problem[256];
