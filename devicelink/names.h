// The player's rules for a file name, in one place: which names an entry
// may hold, when two names are the same name letter case aside (as the
// same-name questions match them), and what a player name becomes as a PC
// file name. FindFile stays exact: a delete or a download takes the entry of
// exactly the name given.
#pragma once

#include <cstddef>

/// 1 when `name` may be stored in an entry: 1 to 99 bytes, the entry's
/// 100-byte field keeping its terminator; else 0 with the reason in `why`.
int name_storable(const char *name, char *why, size_t n);
/// 1 when the player names `a` and `b` are the same name letter case aside
/// (A-Z folded, as DOS compares names), else 0.
int names_alike(const char *a, const char *b);
/// The PC file name, in the current directory, that the player's file
/// `name` is downloaded to: the name itself, when it is a plain file name
/// there (not empty, not "." or "..", no '/' or '\\', no drive) and so leads
/// the download back to this very file. 1 with it in `out`, else 0 with the
/// refusal in `why`.
int pc_file_name(const char *name, char *out, size_t out_size, char *why, size_t why_size);
