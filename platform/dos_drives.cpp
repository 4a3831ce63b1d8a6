// The drive table: C: is the host root, D: onwards the real file systems
// mounted under /media, /mnt and /run/media (read from /proc/self/mounts), or
// the table a test sets; the current drive and each drive's current directory.
#include "platform/dos_drives.h"

#include <mntent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "platform/dos.h"
#include "platform/dos_names.h"
#include "platform/dos_search_cache.h"

namespace dos {

Drive g_drives[DRIVES];
int g_current = FIRST_DRIVE;

namespace {

bool g_ready = false;

std::string clean_root(const std::string &root) {
  std::string r = root;
  while (!r.empty() && r.back() == '/') r.pop_back();
  return r;
}

// true for a mount point at or below /media, /mnt or /run/media.
bool under_mount_tops(const std::string &m) {
  for (const char *top : {"/media", "/mnt", "/run/media"}) {
    size_t n = strlen(top);
    if (m.compare(0, n, top) == 0 && (m.size() == n || m[n] == '/')) return true;
  }
  return false;
}

// File systems with no storage behind them; everything else with a device
// node or a network source counts as a drive.
bool counts_as_drive(const char *src, const char *type) {
  static const char *const virtual_fs[] = {
      "proc",        "sysfs",     "tmpfs",       "devtmpfs", "cgroup",
      "cgroup2",     "devpts",    "securityfs",  "debugfs",  "tracefs",
      "pstore",      "bpf",       "configfs",    "fusectl",  "mqueue",
      "hugetlbfs",   "autofs",    "binfmt_misc", "ramfs",    "efivarfs",
      "rpc_pipefs",  "nsfs",      "overlay",     "squashfs", "fuse.gvfsd-fuse",
      "fuse.portal", "selinuxfs", "devfs"};
  static const char *const network_fs[] = {"nfs", "nfs4", "cifs",      "smb3", "smbfs",
                                           "9p",  "ceph", "glusterfs", "afs",  "davfs"};
  bool real = strncmp(src, "/dev/", 5) == 0 || strncmp(type, "fuse", 4) == 0;
  for (const char *t : network_fs)
    if (strcmp(type, t) == 0) real = true;
  for (const char *t : virtual_fs)
    if (strcmp(type, t) == 0) real = false;
  return real;
}

}  // namespace

void init_default() {
  if (g_ready) return;
  g_ready = true;
  for (const DriveSpec &d : host_drives()) {
    int i = d.letter - 'A';
    if (i < FIRST_DRIVE || i >= DRIVES) continue;
    g_drives[i].exists = true;
    g_drives[i].root = clean_root(d.root);
  }
  g_current = FIRST_DRIVE;
  char wd[4096];
  if (::getcwd(wd, sizeof wd) != nullptr) enter_host_dir(wd);
}

int host_drive(const std::string &h, std::vector<std::string> *parts) {
  if (h.empty() || h[0] != '/') return -1;
  int best = -1;
  size_t best_len = 0;
  for (int i = 0; i < DRIVES; i++) {
    const Drive &d = g_drives[i];
    if (!d.exists) continue;
    const std::string &r = d.root;
    if (h.compare(0, r.size(), r) != 0) continue;
    if (h.size() != r.size() && h[r.size()] != '/') continue;
    if (best < 0 || r.size() > best_len) best = i, best_len = r.size();
  }
  if (best < 0) return -1;
  parts->clear();
  size_t i = best_len;
  while (i < h.size()) {
    while (i < h.size() && h[i] == '/') i++;
    size_t start = i;
    while (i < h.size() && h[i] != '/') i++;
    std::string comp = h.substr(start, i - start);
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      if (!parts->empty()) parts->pop_back();
      continue;
    }
    parts->push_back(comp);
  }
  return best;
}

int getdisk() {
  init_default();
  return g_current;
}

void setdisk(int d) {
  init_default();
  if (d >= 0 && d < DRIVES && g_drives[d].exists) g_current = d;
}

std::vector<DriveSpec> host_drives() {
  FILE *f = setmntent("/proc/self/mounts", "r");
  if (f == nullptr) return {{'C', "/"}};
  std::vector<DriveSpec> out = drives_in_mounts(f);
  endmntent(f);
  return out;
}

std::vector<DriveSpec> drives_in_mounts(FILE *f) {
  std::vector<DriveSpec> out;
  out.push_back({'C', "/"});
  std::map<std::string, bool> points;  // mount point -> counts (last mount wins)
  // getmntent_r undoes the octal escapes of the fields (a space is "\040").
  // A line longer than its buffer comes back cut, so the buffer holds the
  // longest source and mount point the kernel writes, each PATH_MAX bytes
  // escaped to four times that, with room to spare.
  struct mntent entry;
  std::vector<char> buf(64 * 1024);
  while (getmntent_r(f, &entry, buf.data(), static_cast<int>(buf.size())) != nullptr) {
    std::string m = entry.mnt_dir;
    if (under_mount_tops(m)) points[m] = counts_as_drive(entry.mnt_fsname, entry.mnt_type);
  }
  char letter = 'D';
  for (const auto &p : points) {
    if (!p.second) continue;
    if (letter > 'Z') break;
    out.push_back({letter++, p.first});
  }
  return out;
}

void set_drives(const std::vector<DriveSpec> &drives) {
  g_ready = true;
  for (Drive &d : g_drives) d = Drive();
  forget_listed();
  forget_last_search();
  int first = -1;
  for (const DriveSpec &s : drives) {
    int i = (s.letter | 0x20) - 'a';
    if (i < 0 || i >= DRIVES) continue;
    g_drives[i].exists = true;
    g_drives[i].root = clean_root(s.root);
    if (first < 0) first = i;
  }
  g_current = first >= 0 ? first : FIRST_DRIVE;
}

int enter_host_dir(const char *host_dir) {
  if (!g_ready) init_default();
  std::vector<std::string> parts;
  int d = host_drive(host_dir, &parts);
  if (d < 0) return -1;
  g_current = d;
  g_drives[d].cwd = parts;
  return 0;
}

}  // namespace dos
