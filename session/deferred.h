// How the session's transfers and stores meet the end signals (SIGTERM,
// SIGHUP, SIGINT): held back while a block or a directory store is under way.
#pragma once

#include "platform/process.h"

/// The progress hook of the session's transfers: before each block, a
/// deferred end signal or a stop asked (Esc) stops the transfer there (0), so
/// that it never ends inside a block or a directory store.
inline int stop_at_signal(int, int) {
  return signal_stop_pending() == 0 && transfer_stop_asked() == 0;
}

/// Defers the end signals for the life of the object: a transfer or a store
/// that has begun runs to its next block boundary, and a store to its end.
struct SignalsDeferred {
  bool was = defer_signals(true);
  ~SignalsDeferred() { defer_signals(was); }
};
