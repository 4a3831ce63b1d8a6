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
