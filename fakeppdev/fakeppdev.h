// A stand-in for Linux ppdev, for running the host-port path of zuna on a
// machine without a parallel port: in process through the ppdev port's
// system call table (g_hostport_calls), or inside the real zuna through the
// preload library built from preload.cpp. Never part of an installed program.
//
// The nodes are the files parportN in one directory (the fake /dev). A node
// file's words say what the node is like:
//   player  the player hangs on this port (the device given to plug());
//           without it the port is empty: status reads EMU_STATUS_SILENT
//   lp      the printer driver holds the port: PPEXCL then PPCLAIM fails
//           with ENXIO
//   eacces  open fails with EACCES (the user is not in group lp)
//   ebusy   open fails with EBUSY
// A missing node file fails the open with ENOENT, as with ppdev not loaded.
//
// The ioctls follow the kernel's driver (drivers/char/ppdev.c with the PC
// port's register functions): every argument is a pointer; PPEXCL and PPCLAIM
// work unclaimed, every other ioctl fails with EINVAL until PPCLAIM; the
// first claim writes the initial control value 0x0C to the port, a later one
// the value saved by PPRELEASE; only the four control lines (bits 0-3) of
// PPWCONTROL and PPFCONTROL reach the control register, bit 5 there turning
// the data lines around as PPDATADIR does; PPRCONTROL reads the four lines
// back; PPRSTATUS and PPRDATA read the port. Other ioctls (modes, IEEE 1284
// negotiation, interrupts) are not served: EINVAL, the driver's answer to an
// ioctl it does not know.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/hostports.h"
#include "platform/iobus.h"

class FakePpdev {
 public:
  /// Nodes in `dev_dir`; `real` reaches the system (the node files and the
  /// descriptors that stand for open nodes).
  explicit FakePpdev(std::string dev_dir, HostPortCalls real = hostports_system_calls());
  ~FakePpdev();
  FakePpdev(const FakePpdev &) = delete;
  FakePpdev &operator=(const FakePpdev &) = delete;

  /// The port device on the nodes marked `player`; its registers are
  /// `base`, `base` + 1 and `base` + 2.
  void plug(PortDevice *player, uint16_t base);

  /// open(2) of `path`: a node in the fake /dev is opened by the stand-in,
  /// anything else by the system.
  int open(const char *path, int flags);
  /// ioctl(2): the stand-in's descriptors are answered here, others by the system.
  int ioctl(int fd, unsigned long request, void *arg);
  /// close(2).
  int close(int fd);
  /// true when `fd` is an open node of the stand-in.
  bool owns(int fd) const;

  /// Ioctls answered on the stand-in's descriptors, and of them the ones
  /// that reached the port device, since construction or reset_counts().
  long ioctls() const { return ioctls_; }
  long port_accesses() const { return accesses_; }
  void reset_counts() { ioctls_ = accesses_ = 0; }

  /// Puts this stand-in into g_hostport_calls (only one at a time) ...
  void install();
  /// ... and the system's calls back.
  void uninstall();

 private:
  struct Port;
  struct File;
  Port *port_of(const std::string &name, const std::string &words);
  File *file(int fd) const;
  int serve(File &f, unsigned long request, void *arg);
  void write_control(Port &p, uint8_t value);

  std::string dev_dir_;
  HostPortCalls real_;
  PortDevice *player_ = nullptr;
  uint16_t player_base_ = 0;
  std::vector<std::unique_ptr<Port>> ports_;
  std::vector<std::unique_ptr<File>> files_;  // by descriptor
  long ioctls_ = 0;
  long accesses_ = 0;
};
