// The I/O bus: inportb/outportb reach the device that claims the address.
// An address no device claims reads 0xFF and ignores writes, like an empty ISA
// bus. The lookup is inline because the device link makes millions of
// accesses per second.
#pragma once

#include <cstddef>
#include <cstdint>

/// Something on the bus: a parallel port with a player, a host port, a recorder.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  /// Reads the register at `port`.
  virtual uint8_t in(uint16_t port) = 0;
  /// Writes `value` to the register at `port`.
  virtual void out(uint16_t port, uint8_t value) = 0;
  /// Reads the register at `port` `count` times, the values unused: the
  /// link's pacing. A device whose reads of it change nothing but the time
  /// spent may answer them at once, as long as it counts them all.
  virtual void in_repeat(uint16_t port, int count) {
    for (int i = 0; i < count; i++) (void)in(port);
  }
  /// `count` strobes of the register at `control`, each two halves: write
  /// `first` to it, read `status` `delay` times unused (pacing), read
  /// `status` into `samples`; then the same with `second`. 2 x `count`
  /// samples, in order. These are the accesses one by one; a device may make
  /// them at less cost as long as they do and count exactly the same.
  virtual void strobe_samples(uint16_t control, uint8_t first, uint8_t second, uint16_t status,
                              int delay, uint8_t *samples, int count) {
    for (int i = 0; i < count; i++) {
      out(control, first);
      if (delay > 0) in_repeat(status, delay);
      samples[2 * i] = in(status);
      out(control, second);
      if (delay > 0) in_repeat(status, delay);
      samples[2 * i + 1] = in(status);
    }
  }
  /// Makes the device usable (a host port claims its ppdev node). 1 when it can
  /// be used; else 0 with the system's reason in `why` (at most `n` bytes).
  virtual int open(char *why, size_t n) {
    (void)why;
    (void)n;
    return 1;
  }
  /// 0 for a stand-in at a base where the host has no port at all.
  virtual int is_port() { return 1; }
};

struct IoBusSlot {
  uint16_t base;
  uint16_t count;
  PortDevice *dev;
};

constexpr int IOBUS_SLOTS = 8;
extern IoBusSlot g_iobus[IOBUS_SLOTS];
extern int g_iobus_n;
/// The device of every port address (null: nobody), kept from the slots so
/// that an access costs one load and one call.
extern PortDevice *g_iobus_map[65536];

/// Lets `dev` claim the addresses base .. base + count - 1. Returns 0 when the
/// bus is full. The device must stay alive while attached.
int iobus_attach(uint16_t base, uint16_t count, PortDevice *dev);
/// Removes every device (tests start from an empty bus).
void iobus_detach_all();
/// The device that claims `port`, or null.
PortDevice *iobus_device(uint16_t port);
/// The reason given for a base that holds no port at all.
constexpr const char IOBUS_NO_PORT[] = "no parallel port at this address";
/// Why a base cannot be used, for the callers that decide by it.
enum PortFault {
  PORT_FAULT_NONE,     // it can be used
  PORT_FAULT_NO_PORT,  // no port at this base (IOBUS_NO_PORT)
  PORT_FAULT_REFUSED,  // a port is there but cannot be opened (the device's reason)
};
/// 1 when a device claims `base` and can be used; else 0 with the reason in
/// `why`: IOBUS_NO_PORT on an empty address or a stand-in for a missing
/// port, or the device's own reason. The kind in `*fault` when not null.
int iobus_reach(uint16_t base, char *why, size_t n, PortFault *fault = nullptr);

/// Parses an LPT base as given on a command line ("0x378", "0x3bc", "888"...):
/// 1 with `*base` set when it is one of 0x378, 0x3BC, 0x278, else 0.
int parse_lpt_base(const char *s, uint16_t *base);

inline uint8_t inportb(uint16_t port) {
  PortDevice *d = g_iobus_map[port];
  return d ? d->in(port) : 0xFF;
}

/// `count` reads of `port` whose values are not used (pacing).
inline void inportb_repeat(uint16_t port, int count) {
  if (count <= 0) return;
  PortDevice *d = g_iobus_map[port];
  if (d) d->in_repeat(port, count);
}

inline void outportb(uint16_t port, uint8_t value) {
  PortDevice *d = g_iobus_map[port];
  if (d) d->out(port, value);
}

/// `count` strobes of `control` with two samples of `status` each, as
/// PortDevice::strobe_samples says: made by the device when one claims both
/// registers, else access by access.
inline void strobe_samples(uint16_t control, uint8_t first, uint8_t second, uint16_t status,
                           int delay, uint8_t *samples, int count) {
  PortDevice *d = g_iobus_map[control];
  if (d && d == g_iobus_map[status]) {
    d->strobe_samples(control, first, second, status, delay, samples, count);
    return;
  }
  for (int i = 0; i < count; i++) {
    outportb(control, first);
    inportb_repeat(status, delay);
    samples[2 * i] = inportb(status);
    outportb(control, second);
    inportb_repeat(status, delay);
    samples[2 * i + 1] = inportb(status);
  }
}
