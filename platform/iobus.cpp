// The I/O bus's slot table.
#include "platform/iobus.h"

#include <cstdio>

IoBusSlot g_iobus[IOBUS_SLOTS];
int g_iobus_n = 0;

int iobus_attach(uint16_t base, uint16_t count, PortDevice *dev) {
  if (g_iobus_n >= IOBUS_SLOTS || dev == nullptr) return 0;
  g_iobus[g_iobus_n++] = IoBusSlot{base, count, dev};
  return 1;
}

void iobus_detach_all() { g_iobus_n = 0; }

PortDevice *iobus_device(uint16_t port) {
  for (int i = 0; i < g_iobus_n; i++) {
    const IoBusSlot &s = g_iobus[i];
    if (static_cast<uint16_t>(port - s.base) < s.count) return s.dev;
  }
  return nullptr;
}

int iobus_reach(uint16_t base, char *why, size_t n) {
  PortDevice *d = iobus_device(base);
  if (d == nullptr) {
    if (why && n) snprintf(why, n, "no parallel port at this address");
    return 0;
  }
  if (why && n) why[0] = 0;
  return d->open(why, n);
}
