// The host's real parallel ports on the I/O bus, for zuna.
//
// Linux ppdev ports (/dev/parportN) whose I/O base is 0x378, 0x3BC or 0x278
// are mapped there; ports with other bases (PCI cards) take the legacy bases
// still free, in the order 0x378, 0x3BC, 0x278. Where ppdev is missing and the
// program may use raw port access (ioperm), the legacy bases are reached
// directly. A legacy base left without a port gets a device that refuses to
// open, naming the reason, so the link object can report it.
#pragma once

/// Attaches a device for each of the three legacy bases. Returns how many
/// of them have a real port behind them.
int hostports_attach();

#include <cstdint>

/// The legacy LPT bases, in the order ports without one of their own take them.
constexpr uint16_t HOSTPORT_BASES[3] = {0x378, 0x3BC, 0x278};
/// Reads the I/O base from the text of a parport base-addr file (decimal,
/// first number: "888\t1912" is 0x378). 1 on success, else 0.
int hostports_parse_base(const char *text, long *base);
/// For each legacy base, the index into `bases` (host ports in order of
/// discovery, -1 for an unknown base) of the port it gets, or -1.
void hostports_map(const long *bases, int n, int port_of[3]);

/// The system calls the ppdev ports make. The system's own by default; a
/// stand-in for ppdev puts its own here, so the port class runs over it.
struct HostPortCalls {
  int (*open)(const char *path, int flags);
  int (*ioctl)(int fd, unsigned long request, void *arg);
  int (*close)(int fd);
};
extern HostPortCalls g_hostport_calls;
/// open(2), ioctl(2) and close(2).
HostPortCalls hostports_system_calls();
/// Empties the I/O bus and drops every device hostports_attach* made,
/// releasing and closing the ppdev nodes they hold.
void hostports_release();
/// hostports_attach with the ports listed under `proc_dir` (parportN/base-addr)
/// and their nodes in `dev_dir`; raw port access only when `allow_raw`.
int hostports_attach_from(const char *proc_dir, const char *dev_dir, bool allow_raw);
