// The drive table behind the DOS services, for the dos_*.cpp files: each drive
// a host directory (its root) and a current directory kept as a list of host
// name components below that root.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace dos {

constexpr int DRIVES = 26;
constexpr int FIRST_DRIVE = 2;  // C:

struct Drive {
  bool exists = false;
  std::string root;              // host directory, no trailing slash ("" = "/")
  std::vector<std::string> cwd;  // host name components below the root
};

extern Drive g_drives[DRIVES];
/// Index of the current drive.
extern int g_current;

/// Fills the drive table from the host, once, unless set_drives came first:
/// C: and the mounted file systems, the process's working directory current.
void init_default();
/// The drive whose root holds the absolute host path `h` (the longest such
/// root) and the components below it, ".." and "." taken lexically; -1 when
/// no drive holds it.
int host_drive(const std::string &h, std::vector<std::string> *parts);
/// The drives of a mounts table in the form of /proc/self/mounts: C: = "/",
/// then D: onwards the file systems with storage behind them mounted at or
/// below /media, /mnt or /run/media, in order of mount point, the last mount
/// of a point deciding. Reads `f` to its end.
std::vector<DriveSpec> drives_in_mounts(FILE *f);

}  // namespace dos
