// The faults the emulated player can be told to show: named flags, set by a
// test directly or parsed from zuna-emu's --fault specs.
#pragma once

#include <cstddef>

/// Faults a test or --fault can inject; each is a named flag. Counts run from
/// the player's construction or its last reset_counters().
struct EmuFaults {
  bool unplugged = false;    // no player on the port: status constant, ready bit clear
  bool never_ready = false;  // the player never raises its ready bit
  int flaky = 0;             // every Nth block attempt (opening sequence) times out (0: off)
  long die_after = -1;       // stops answering after N port accesses (-1: off)
  bool corrupt_dir = false;  // block 0 reads with a broken checksum
  long cut = -1;             // power cut during the K-th erase or program, from 1 (-1: off)
  long noise = 0;            // one bit of every Nth byte sent on a page read flipped (0: off)
  long weak = -1;            // this 32K block keeps nothing programmed into it (-1: off)
};

/// Parses one fault SPEC ("unplugged", "never-ready", "flaky:N", "die-after:N",
/// "corrupt-dir", "cut:K", "noise:N", "weak:B") into `f`. 1 when valid; else 0 with the reason in
/// `why`.
int emu_parse_fault(const char *spec, EmuFaults *f, char *why, size_t n);
