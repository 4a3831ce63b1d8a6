// The player's names left on the PC for the shell completions: each sound
// read of the player's directory, and each store of one, writes the names
// into a small file of the cache directory ($XDG_CACHE_HOME/zuna), so that a
// Tab never runs the program nor drives the port. The program never takes
// the names from it: it reads the file only to leave one that holds the
// same names as it is.
//
// The file, "names-" and 8 hex digits (the FNV-1a hash of the identity, as
// for the kept directory), is text in UTF-8, one item a line:
//   zuna player names 1
//   IDENTITY            (the image file's absolute path, or "LPT port 0x378")
//   NAME...             (the player's names in play order, as `ls -1` gives them)
// A name holding a line break is left out. The file is replaced whole, when
// it holds other names.
#pragma once

#include <cstddef>

#include "devicelink/crio.h"

/// The first line of a names file.
inline constexpr char NAMES_MAGIC[] = "zuna player names 1";

/// Names files are written from now on for the player named `who` (the image
/// file's absolute path for the emulated player; null or "": its port).
void names_cache_enable(const char *who);
/// None are written from now on (the default).
void names_cache_disable();
/// Writes the names of `r`'s directory in memory, which must be the player's
/// as just read or stored. 1 when written (or off), 0 with the reason in `why`.
int names_cache_write(const CRio &r, char *why = nullptr, size_t n = 0);
/// The name of the names file for the player on `r`'s link ("names-%08x").
void names_cache_file(const CRio &r, char *out, size_t n);
