// The session's dialogues over a damaged directory: restoring the copy kept
// on this PC, or looking for the files the player still holds (salvage).
#pragma once

#include "session/session.h"

class CRio;

/// What the dialogues need of the session, handed to them: the link, the way
/// the session asks its questions, and whether the link runs in its slow
/// normal mode (the salvage question then says how long a read takes).
struct Recovery {
  CRio &rio;
  QuestionHook ask;
  bool slow_link;
};

/// Every store of the directory: the link's in-memory directory stored with
/// its copy kept on this PC until it is on the player (kept_store); a copy
/// left behind, out of date, is said in a box. 1 or 0 as the store.
int store_directory(CRio &rio);
/// Loads the player's directory. When the player answered with a directory
/// that fails its checksums or its chains and a copy is kept on this PC, asks
/// whether to store that copy, and does; with no copy and failed checksums,
/// asks whether to look for the files (salvage). 1 with a directory to list,
/// else 0 with the reason in last_error.
int load_directory(const Recovery &r);
/// Reads the player's blocks for the files they still hold, with the progress
/// window, says what it found and asks before storing a new directory naming
/// them. 1 when that directory was stored and loaded, else 0 with the reason
/// in last_error.
int salvage(const Recovery &r);
