// The I/O bus's slot table.
#include "platform/iobus.h"

#include <errno.h>

#include <cstdio>
#include <cstdlib>

// Keeps two views of the bus in step: a list of attached ranges and a map from each port address
// to its device. Attaching fills both, detaching walks the list to find the map entries to clear,
// and reaching a base looks in the map before opening the device.
IoBusSlot g_iobus[IOBUS_SLOTS];
int g_iobus_n = 0;
PortDevice *g_iobus_map[65536];

int iobus_attach(uint16_t base, uint16_t count, PortDevice *dev) {
  if (g_iobus_n >= IOBUS_SLOTS || dev == nullptr) return 0;
  g_iobus[g_iobus_n++] = IoBusSlot{base, count, dev};
  // An address already claimed stays with the device attached first.
  for (uint32_t a = base; a < static_cast<uint32_t>(base) + count && a < 65536; a++)
    if (g_iobus_map[a] == nullptr) g_iobus_map[a] = dev;
  return 1;
}

void iobus_detach_all() {
  for (int i = 0; i < g_iobus_n; i++) {
    const IoBusSlot &s = g_iobus[i];
    // The 32-bit counter cannot wrap: base 0xFFFF with count 3 clears one entry and stops at
    // 65536.
    for (uint32_t a = s.base; a < static_cast<uint32_t>(s.base) + s.count && a < 65536; a++)
      g_iobus_map[a] = nullptr;
  }
  g_iobus_n = 0;
}

PortDevice *iobus_device(uint16_t port) {
  return g_iobus_map[port];
}

int iobus_reach(uint16_t base, char *why, size_t n, PortFault *fault) {
  PortFault ignored;
  if (!fault) fault = &ignored;
  PortDevice *d = iobus_device(base);
  if (d == nullptr || !d->is_port()) {
    if (why && n) snprintf(why, n, "%s", IOBUS_NO_PORT);
    *fault = PORT_FAULT_NO_PORT;
    return 0;
  }
  // Emptied first, so a device that opens without touching the buffer leaves no stale reason.
  if (why && n) why[0] = 0;
  const int ok = d->open(why, n);
  *fault = ok ? PORT_FAULT_NONE : PORT_FAULT_REFUSED;
  return ok;
}

int parse_lpt_base(const char *s, uint16_t *base) {
  static const uint16_t bases[] = {0x378, 0x3BC, 0x278};
  char *end = nullptr;
  errno = 0;
  // Base 0 lets the prefix pick the radix: "0x378" and "888" both give 888.
  unsigned long v = strtoul(s, &end, 0);
  if (errno != 0 || end == s || *end != '\0' || s[0] == '-' || s[0] == '+') return 0;
  for (uint16_t b : bases) {
    if (v == b) {
      *base = b;
      return 1;
    }
  }
  return 0;
}
