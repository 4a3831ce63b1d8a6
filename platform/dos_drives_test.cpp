#include "platform/dos_drives.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> drives_of(const std::string &mounts) {
  std::string text = mounts;
  FILE *f = fmemopen(text.data(), text.size(), "r");
  EXPECT_NE(nullptr, f);
  std::vector<std::string> out;
  for (const dos::DriveSpec &d : dos::drives_in_mounts(f))
    out.push_back(std::string(1, d.letter) + "=" + d.root);
  fclose(f);
  return out;
}

using Drives = std::vector<std::string>;

TEST(DrivesInMounts, StorageBelowTheMountTopsInOrderOfMountPoint) {
  EXPECT_EQ((Drives{"C=/", "D=/media/ann/USB STICK", "E=/mnt/music", "F=/run/media/ann/remote"}),
            drives_of("/dev/sda1 / ext4 rw 0 0\n"
                      "proc /proc proc rw 0 0\n"
                      "user@host: /run/media/ann/remote fuse.sshfs rw 0 0\n"
                      "server:/music /mnt/music nfs4 rw 0 0\n"
                      "/dev/sdb1 /media/ann/USB\\040STICK vfat rw 0 0\n"));
}

TEST(DrivesInMounts, WhatIsNoDriveIsLeftOut) {
  EXPECT_EQ((Drives{"C=/"}), drives_of(""));
  EXPECT_EQ((Drives{"C=/"}),
            drives_of("/dev/sda2 /home ext4 rw 0 0\n"      // not below a mount top
                      "/dev/sdc1 /mediabox ext4 rw 0 0\n"  // a longer name, not below
                      "tmpfs /mnt/ram tmpfs rw 0 0\n"      // no storage behind it
                      "gvfsd-fuse /run/media/ann/gvfs fuse.gvfsd-fuse rw 0 0\n"
                      "none /media/x squashfs ro 0 0\n"
                      "a short line\n"));
  // The last mount of a point decides.
  EXPECT_EQ((Drives{"C=/"}),
            drives_of("/dev/sdd1 /mnt/x ext4 rw 0 0\ntmpfs /mnt/x tmpfs rw 0 0\n"));
  EXPECT_EQ((Drives{"C=/", "D=/mnt/x"}),
            drives_of("tmpfs /mnt/x tmpfs rw 0 0\n/dev/sdd1 /mnt/x ext4 rw 0 0\n"));
}

// The kernel's escapes of a space, tab, newline and backslash in a mount
// point are undone; a mount point of 20,000 bytes (longer than a 4 KB line)
// is read whole, not cut, and the lines after it too.
TEST(DrivesInMounts, EscapedMountPointsAndOverlongLines) {
  EXPECT_EQ((Drives{"C=/", "D=/media/a b\tc", "E=/media/back\\slash", "F=/mnt/new\nline",
                    "G=/mnt/" + std::string(20000, 'y'), "H=/mnt/z"}),
            drives_of("/dev/sdb1 /media/a\\040b\\011c vfat rw 0 0\n"
                      "/dev/sdb2 /media/back\\134slash vfat rw 0 0\n"
                      "/dev/sdb3 /mnt/new\\012line ext4 rw 0 0\n"
                      "/dev/sdb4 /mnt/" +
                      std::string(20000, 'y') +
                      " ext4 rw 0 0\n"
                      "/dev/sdb5 /mnt/z ext4 rw 0 0\n"));
}

TEST(DrivesInMounts, LettersStopAtZ) {
  std::string mounts;
  for (int i = 0; i < 30; i++) {
    char line[64];
    snprintf(line, sizeof line, "/dev/sd%c1 /mnt/d%02d ext4 rw 0 0\n", 'a' + i % 26, i);
    mounts += line;
  }
  Drives d = drives_of(mounts);
  ASSERT_EQ(24u, d.size());  // C: .. Z:
  EXPECT_EQ("D=/mnt/d00", d[1]);
  EXPECT_EQ("Z=/mnt/d22", d.back());
}

}  // namespace
