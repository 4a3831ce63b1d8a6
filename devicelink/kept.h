// The directory kept on the PC until it is safely on the player.
//
// The player holds one copy of its directory, in block 0, and rewrites it in
// place: a cut during that rewrite loses every file, although their blocks
// are intact. So each store of the directory goes through kept_store: the
// block about to be written is kept in a state file, under what names the
// player (its port, or the emulated player's image), and removed once the
// store has read back whole. A later load that finds block 0 damaged can
// store the kept block again, but only a copy that still agrees with the
// player: its chains with the end records of the player's blocks, its time
// with the directory header the player still holds. While no copy can be
// written nothing is stored: a cut would lose every file, and a copy left
// from before, which could not be removed, would be out of date.
#pragma once

#include <cstddef>
#include <ctime>

#include "devicelink/crio.h"

/// Makes every directory store keep a copy for the player named `who` (the
/// image file's absolute path for the emulated player); with null or "" the
/// player is named by the link's port base. Off until called.
void kept_enable(const char *who);
/// No copies kept from now on (tests).
void kept_disable();

/// Stores the link's in-memory directory on the player (stamped, then
/// TxStampedDirectory) with its copy kept on this PC until the store has
/// read back whole, then removes the copy: the store's result. A copy that
/// cannot be removed (out of date from then on) is said in `stale` ("" when
/// none stays), as kept_drop says it. When the copy cannot be written the
/// player is left alone: 0, the reason and what to do in the link's error
/// (CRIO_ERROR_NOCOPY).
int kept_store(CRio &r, char *stale = nullptr, size_t n = 0);
/// Before blocks are written for a change: keeps the in-memory directory,
/// the one the player holds, as the copy, 1; or 0, refused as kept_store
/// refuses, when no copy can be kept (so no block is written in vain).
int kept_ready(CRio &r);
/// Writes the link's in-memory directory, as it is about to be stored, to the
/// kept copy of this player: 1, or 0 with the reason in `why` (the store
/// goes ahead). 1 and nothing written while off.
int kept_write(const CRio &r, char *why = nullptr, size_t n = 0);
/// Removes this player's kept copy, if any, and a half-written one beside it:
/// 1 when none is left, else 0 with why the copy, now out of date, could not
/// be removed and what to do, in `why`.
int kept_drop(const CRio &r, char *why = nullptr, size_t n = 0);
/// 1 when a sound kept copy for this player exists and agrees with the
/// player on the link (its header time, the end records of every block its
/// chains name; a few page reads per file), with it in `out` when not null;
/// else 0, with the reason a copy was turned down in `why` ("" when there is
/// none).
int kept_find(CRio &r, CDirBlock *out, char *why = nullptr, size_t n = 0);
/// Stores this player's kept copy (`checked` when kept_find gave it, else it
/// is found first) and loads the directory again: 1 when both succeed (the
/// copy then dropped, a copy that stays said in `stale` as kept_store says
/// it), else 0 with the reason in last_error.
int kept_restore(CRio &r, const CDirBlock *checked = nullptr, char *stale = nullptr, size_t n = 0);
/// The time a kept directory was being stored: its own time stamp.
time_t kept_time(const CDirBlock &d);
