// Fault specs: one table row per fault, naming it, saying whether it takes a
// number and setting its flag.
#include "emulator/faults.h"

#include <cstdio>
#include <cstring>

namespace {

// A spec is split at its first colon, the part before it is matched against the table, and the row
// found decides whether a number must follow and which field is set. The setter runs only after
// the checks pass, so a refused spec leaves the flags as they were, and several calls on one
// EmuFaults add up.
struct FaultKind {
  const char *name;
  int takes_number;
  long min;
  void (*set)(EmuFaults *f, long v);
};

const FaultKind FAULT_KINDS[] = {
    {"unplugged", 0, 0, [](EmuFaults *f, long) { f->unplugged = true; }},
    {"never-ready", 0, 0, [](EmuFaults *f, long) { f->never_ready = true; }},
    {"flaky", 1, 1, [](EmuFaults *f, long v) { f->flaky = static_cast<int>(v); }},
    {"die-after", 1, 0, [](EmuFaults *f, long v) { f->die_after = v; }},
    {"corrupt-dir", 0, 0, [](EmuFaults *f, long) { f->corrupt_dir = true; }},
    {"cut", 1, 1, [](EmuFaults *f, long v) { f->cut = v; }},
    {"noise", 1, 1, [](EmuFaults *f, long v) { f->noise = v; }},
    {"weak", 1, 0, [](EmuFaults *f, long v) { f->weak = v; }},
};

constexpr long FAULT_NUMBER_MAX = 1000000000L;

}  // namespace

int emu_parse_fault(const char *spec, EmuFaults *f, char *why, size_t n) {
  const char *colon = strchr(spec, ':');
  size_t name_len = colon ? static_cast<size_t>(colon - spec) : strlen(spec);
  for (const FaultKind &k : FAULT_KINDS) {
    // The lengths must agree first, so that a mere prefix of a name finds no row; in "cut:120"
    // just the three characters before the colon are compared.
    if (strlen(k.name) != name_len || strncmp(spec, k.name, name_len) != 0) continue;
    if (!k.takes_number) {
      if (colon) {
        snprintf(why, n, "fault '%s' takes no number", k.name);
        return 0;
      }
      k.set(f, 0);
      return 1;
    }
    const char *num = colon ? colon + 1 : "";
    long v = 0;
    int digits = 0;
    for (const char *p = num; *p; p++, digits++) {
      if (*p < '0' || *p > '9' || v > FAULT_NUMBER_MAX) {
        // Zero digits is also what an empty number gives, so one test below refuses both: "12x"
        // counts two digits, then loses them at the x.
        digits = 0;
        break;
      }
      v = v * 10 + (*p - '0');
    }
    if (digits == 0 || v < k.min || v > FAULT_NUMBER_MAX) {
      snprintf(why, n, "fault '%s' needs a whole number from %ld to %ld after '%s:'", spec, k.min,
               FAULT_NUMBER_MAX, k.name);
      return 0;
    }
    k.set(f, v);
    return 1;
  }
  snprintf(why, n,
           "unknown fault '%s' (known: unplugged, never-ready, flaky:N, die-after:N, "
           "corrupt-dir, cut:K, noise:N, weak:B)",
           spec);
  return 0;
}
