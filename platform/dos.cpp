// DOS drives, directories and files on the Linux file system.
//
// Each drive is a host directory (its root) and a current directory kept as
// a list of host name components below that root; the process-wide working
// directory is never changed. A DOS path is resolved component by component:
// ".." drops the last component (never past the root), "." is skipped, and a
// CP437 name becomes the host name it was listed for (the remembered names
// below) or else its UTF-8 form.
#include "platform/dos.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/cp437.h"

namespace dos {

namespace {

constexpr int DRIVES = 26;
constexpr int FIRST_DRIVE = 2;  // C:

struct Drive {
  bool exists = false;
  std::string root;              // host directory, no trailing slash ("" = "/")
  std::vector<std::string> cwd;  // host name components below the root
};

Drive g_drives[DRIVES];
int g_current = FIRST_DRIVE;
bool g_ready = false;

// Host names whose CP437 listing does not turn back into them (a "?" in place
// of a character, a name that is not UTF-8): key is host directory, NUL,
// listed name. Each search of a directory renews that directory's entries.
std::map<std::string, std::string> g_listed;
constexpr size_t LISTED_MAX = 16384;

std::string listed_key(const std::string &host_dir, const std::string &name) {
  std::string k = host_dir;
  k.push_back('\0');
  k += name;
  return k;
}

void forget_dir(const std::string &host_dir) {
  std::string lo = host_dir;
  lo.push_back('\0');
  std::string hi = host_dir;
  hi.push_back('\1');
  g_listed.erase(g_listed.lower_bound(lo), g_listed.lower_bound(hi));
}

// The CP437 name the application sees for a host name.
std::string listed_form(const std::string &host) {
  std::string name;
  if (utf8_valid(host.c_str()))
    utf8_to_cp437(host.c_str(), &name);
  else
    name = host;
  // A backslash, or a colon after a leading letter, would read back as a
  // separator or a drive: such a name is listed with '?' there instead.
  for (char &c : name)
    if (c == '\\') c = '?';
  if (name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z'))
    name[1] = '?';
  return name;
}

// True when the listed form of `host` leads back to `host` by itself.
bool reads_back(const std::string &name, const std::string &host) {
  return cp437_to_utf8(name.c_str()) == host;
}

// The listed form, remembering the host name behind it when it does not read back.
std::string listed_name(const std::string &host_dir, const std::string &host) {
  std::string name = listed_form(host);
  if (!reads_back(name, host)) g_listed.emplace(listed_key(host_dir, name), host);
  return name;
}

std::string host_name(const std::string &host_dir, const std::string &name) {
  auto it = g_listed.find(listed_key(host_dir, name));
  if (it != g_listed.end()) return it->second;
  return cp437_to_utf8(name.c_str());
}

std::string join(const std::string &root, const std::vector<std::string> &parts) {
  std::string p = root;
  for (const std::string &s : parts) {
    p.push_back('/');
    p += s;
  }
  return p.empty() ? std::string("/") : p;
}

std::string clean_root(const std::string &root) {
  std::string r = root;
  while (!r.empty() && r.back() == '/') r.pop_back();
  return r;
}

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

bool is_sep(char c) { return c == '/' || c == '\\'; }

// Resolves a DOS path: drive index and host components. False when the drive
// does not exist.
bool resolve(const char *path, int *drive, std::vector<std::string> *parts) {
  init_default();
  if (path == nullptr) return false;
  int d = g_current;
  const char *p = path;
  unsigned char c0 = static_cast<unsigned char>(p[0]);
  if (((c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z')) && p[1] == ':') {
    d = (c0 | 0x20) - 'a';
    p += 2;
  }
  if (d < 0 || d >= DRIVES || !g_drives[d].exists) return false;
  const Drive &dr = g_drives[d];
  if (is_sep(*p)) {
    parts->clear();
  } else {
    *parts = dr.cwd;
  }
  while (*p) {
    while (is_sep(*p)) p++;
    const char *start = p;
    while (*p && !is_sep(*p)) p++;
    std::string comp(start, static_cast<size_t>(p - start));
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      if (!parts->empty()) parts->pop_back();
      continue;
    }
    parts->push_back(host_name(join(dr.root, *parts), comp));
  }
  *drive = d;
  return true;
}

int attributes(bool writable, const std::string &name, const struct ::stat *st, bool stat_ok) {
  int a = 0;
  if (!stat_ok) {
    a = FA_SYSTEM;  // a dangling link
  } else if (S_ISDIR(st->st_mode)) {
    a = FA_DIREC;
  } else if (S_ISREG(st->st_mode)) {
    a = FA_ARCH;
  } else {
    a = FA_SYSTEM;
  }
  if (name[0] == '.' && name != "." && name != "..") a |= FA_HIDDEN;
  if (!writable) a |= FA_RDONLY;
  return a;
}

// DOS name matching: '*' any run, '?' any one byte, A-Z folded; "*.*" is all.
bool name_matches(const char *pat, const char *name) {
  if (strcmp(pat, "*.*") == 0 || strcmp(pat, "*") == 0) return true;
  auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c | 0x20 : c; };
  const char *star = nullptr;
  const char *resume = nullptr;
  while (*name) {
    if (*pat == '*') {
      star = pat++;
      resume = name;
    } else if (*pat == '?' || (*pat && fold(*pat) == fold(*name))) {
      pat++;
      name++;
    } else if (star) {
      pat = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pat == '*') pat++;
  return *pat == '\0';
}

struct Entry {
  std::string name;  // CP437, as listed
  int attrib;
  uint64_t size;
};

struct Search {
  std::vector<Entry> entries;
  size_t next = 0;
  int mask = 0;
};

bool wanted(int attrib, int mask) {
  if (mask == FA_LABEL) return false;  // no volume labels on these drives
  return (attrib & (FA_HIDDEN | FA_SYSTEM | FA_DIREC) & ~mask) == 0;
}

// A listing searches the same directory twice in a row (directories, then
// files), and examining every entry costs a system call or two. The second
// search of an unchanged directory, begun within a second of the first,
// takes the first one's entries; it is used once and then forgotten.
struct LastSearch {
  bool valid = false;
  std::string dir, pattern;
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {}, ctime {};
  uint64_t at_ns = 0;
  std::vector<Entry> entries;
};
LastSearch g_last;

bool same_time(const struct timespec &a, const struct timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool reuse_last_search(const std::string &dir, const char *pattern, const struct ::stat &st,
                       std::vector<Entry> *out) {
  if (!g_last.valid) return false;
  g_last.valid = false;
  if (g_last.dir != dir || g_last.pattern != pattern || g_last.dev != st.st_dev ||
      g_last.ino != st.st_ino || !same_time(g_last.mtime, st.st_mtim) ||
      !same_time(g_last.ctime, st.st_ctim))
    return false;
  if (real_clock().now_ns() - g_last.at_ns > 1000000000ull) return false;
  *out = std::move(g_last.entries);
  return true;
}

void remember_search(const std::string &dir, const char *pattern, const struct ::stat &st,
                     const std::vector<Entry> &entries) {
  g_last.valid = true;
  g_last.dir = dir;
  g_last.pattern = pattern;
  g_last.dev = st.st_dev;
  g_last.ino = st.st_ino;
  g_last.mtime = st.st_mtim;
  g_last.ctime = st.st_ctim;
  g_last.at_ns = real_clock().now_ns();
  g_last.entries = entries;
}

int deliver(ffblk *f) {
  Search *s = static_cast<Search *>(f->ff_state.get());
  if (s == nullptr) return -1;
  while (s->next < s->entries.size()) {
    const Entry &e = s->entries[s->next++];
    if (!wanted(e.attrib, s->mask)) continue;
    snprintf(f->ff_name, sizeof f->ff_name, "%s", e.name.c_str());
    f->ff_attrib = static_cast<unsigned char>(e.attrib);
    f->ff_fsize = e.size;
    return 0;
  }
  return -1;
}

// A current directory removed behind the program's back (a stick pulled out,
// a folder deleted elsewhere) gives way to the nearest one above it that is
// still there, so the listing never ends in an empty panel without "..".
void settle_cwd(int d) {
  Drive &dr = g_drives[d];
  while (!dr.cwd.empty()) {
    struct ::stat st;
    if (::stat(join(dr.root, dr.cwd).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    dr.cwd.pop_back();
  }
}

// The DOS form of host components below drive `d`'s root: "c:/home/ann",
// each part as a listing shows it.
std::string dos_form(int d, const std::vector<std::string> &parts) {
  const Drive &dr = g_drives[d];
  std::string w;
  w.push_back(static_cast<char>('a' + d));
  w.push_back(':');
  std::vector<std::string> above;
  for (const std::string &h : parts) {
    w.push_back('/');
    w += listed_name(join(dr.root, above), h);
    above.push_back(h);
  }
  if (parts.empty()) w.push_back('/');
  return w;
}

}  // namespace

int getdisk() {
  init_default();
  return g_current;
}

void setdisk(int d) {
  init_default();
  if (d >= 0 && d < DRIVES && g_drives[d].exists) g_current = d;
}

char *getwd(char *buf, size_t n) {
  init_default();
  settle_cwd(g_current);
  if (n == 0) return buf;
  snprintf(buf, n, "%s", dos_form(g_current, g_drives[g_current].cwd).c_str());
  return buf;
}

int chdir(const char *path) {
  int d;
  std::vector<std::string> parts;
  if (!resolve(path, &d, &parts)) return -1;
  std::string host = join(g_drives[d].root, parts);
  struct ::stat st;
  if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  if (::access(host.c_str(), X_OK) != 0) return -1;
  g_drives[d].cwd = parts;
  return 0;
}

int findfirst(const char *pattern, ffblk *f, int attrib) {
  f->ff_state.reset();
  f->ff_name[0] = '\0';
  if (pattern == nullptr) return -1;
  init_default();
  settle_cwd(g_current);
  // Split off the name part: after the last separator or the drive prefix.
  const char *name_part = pattern;
  for (const char *p = pattern; *p; p++)
    if (is_sep(*p)) name_part = p + 1;
  if (name_part == pattern && pattern[0] && pattern[1] == ':' &&
      ((pattern[0] | 0x20) >= 'a' && (pattern[0] | 0x20) <= 'z'))
    name_part = pattern + 2;
  size_t dir_len = static_cast<size_t>(name_part - pattern);
  std::string dir_part = dir_len ? std::string(pattern, dir_len) : std::string(".");
  if (*name_part == '\0') name_part = "*.*";

  int d;
  std::vector<std::string> parts;
  if (!resolve(dir_part.c_str(), &d, &parts)) return -1;
  std::string host_dir = join(g_drives[d].root, parts);
  DIR *dir = ::opendir(host_dir.c_str());
  if (dir == nullptr) return -1;
  auto s = std::make_shared<Search>();
  s->mask = attrib;
  struct ::stat dst {};
  ::fstat(::dirfd(dir), &dst);
  if (reuse_last_search(host_dir, name_part, dst, &s->entries)) {
    ::closedir(dir);
    f->ff_state = s;
    return deliver(f);
  }

  if (g_listed.size() > LISTED_MAX) g_listed.clear();
  forget_dir(host_dir);
  if (!parts.empty()) {
    std::vector<std::string> up(parts.begin(), parts.end() - 1);
    const std::string *hosts[2] = {&host_dir, nullptr};
    std::string parent = join(g_drives[d].root, up);
    hosts[1] = &parent;
    const char *dots[2] = {".", ".."};
    for (int i = 0; i < 2; i++) {
      if (!name_matches(name_part, dots[i])) continue;
      struct ::stat st;
      bool ok = ::stat(hosts[i]->c_str(), &st) == 0;
      bool w = ::access(hosts[i]->c_str(), W_OK) == 0;
      s->entries.push_back({dots[i], attributes(w, dots[i], &st, ok), 0});
    }
  }
  // Entries are examined relative to the open directory: no path lookups.
  int dfd = ::dirfd(dir);
  // Host names of the same look cannot be told apart by the application:
  // one that reads back as itself keeps its listed name, else the first one
  // met; the others are not listed, so that no row opens another's file.
  struct Found {
    std::string host, name;
    bool reads_back;
  };
  std::vector<Found> found;
  std::unordered_map<std::string, size_t> owner;
  while (struct dirent *de = ::readdir(dir)) {
    std::string h = de->d_name;
    if (h == "." || h == "..") continue;
    std::string name = listed_form(h);
    bool rb = reads_back(name, h);
    auto [it, fresh] = owner.try_emplace(name, found.size());
    if (!fresh) {
      Found &held = found[it->second];
      if (rb && !held.reads_back) held = Found{std::move(h), std::move(name), true};
      continue;
    }
    found.push_back(Found{std::move(h), std::move(name), rb});
  }
  for (const Found &fd : found) {
    const std::string &h = fd.host;
    const std::string &name = fd.name;
    if (!fd.reads_back) g_listed.emplace(listed_key(host_dir, name), h);
    if (name.size() >= sizeof f->ff_name) continue;
    if (!name_matches(name_part, name.c_str())) continue;
    struct ::stat st;
    bool ok = ::fstatat(dfd, h.c_str(), &st, 0) == 0;
    bool w = ::faccessat(dfd, h.c_str(), W_OK, 0) == 0;
    int a = attributes(w, name, &st, ok);
    uint64_t size = (a & FA_ARCH) ? static_cast<uint64_t>(st.st_size) : 0;
    s->entries.push_back({name, a, size});
  }
  ::closedir(dir);
  remember_search(host_dir, name_part, dst, s->entries);
  f->ff_state = s;
  return deliver(f);
}

int findnext(ffblk *f) { return deliver(f); }

int getdiskfree(diskfree_t *df) {
  init_default();
  settle_cwd(g_current);
  df->total_bytes = 0;
  df->avail_bytes = 0;
  const Drive &dr = g_drives[g_current];
  struct statvfs v;
  if (::statvfs(join(dr.root, dr.cwd).c_str(), &v) != 0) return -1;
  uint64_t unit = v.f_frsize ? v.f_frsize : v.f_bsize;
  df->total_bytes = static_cast<uint64_t>(v.f_blocks) * unit;
  df->avail_bytes = static_cast<uint64_t>(v.f_bavail) * unit;
  return 0;
}

FILE *fopen(const char *path, const char *mode) {
  g_last.valid = false;
  std::string host;
  if (host_path(path, &host) != 0) {
    errno = ENOENT;
    return nullptr;
  }
  // Only regular files are streams here: a directory, device or FIFO (which
  // would block an open) is refused, as DOS never opens such entries either.
  struct ::stat st;
  if (::stat(host.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
      return nullptr;
    }
  } else if (::lstat(host.c_str(), &st) == 0) {
    // A link to nothing: creating the file would put it wherever the link
    // points, outside the directory the name was given in.
    errno = ENOENT;
    return nullptr;
  }
  return ::fopen(host.c_str(), mode);
}

int stat(const char *path, stat_t *out) {
  std::string host;
  if (host_path(path, &host) != 0) return -1;
  struct ::stat st;
  if (::stat(host.c_str(), &st) != 0) return -1;
  const char *slash = strrchr(host.c_str(), '/');
  std::string name = slash ? slash + 1 : host;
  out->st_size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  bool w = ::access(host.c_str(), W_OK) == 0;
  out->st_attrib = attributes(w, name.empty() ? std::string("/") : name, &st, true);
  return 0;
}

int remove(const char *path) {
  g_last.valid = false;
  // As on DOS, "." and ".." name no entry that can be removed: resolved, they
  // would be the current directory or its parent.
  if (path == nullptr) return -1;
  const char *last = path;
  unsigned char c0 = static_cast<unsigned char>(path[0]);
  if (((c0 | 0x20) >= 'a' && (c0 | 0x20) <= 'z') && path[1] == ':') last = path + 2;
  for (const char *p = last; *p; p++)
    if (is_sep(*p)) last = p + 1;
  if (*last == '\0' || strcmp(last, ".") == 0 || strcmp(last, "..") == 0) return -1;
  int d;
  std::vector<std::string> parts;
  if (!resolve(path, &d, &parts) || parts.empty()) return -1;  // never a root
  std::string host = join(g_drives[d].root, parts);
  struct ::stat st;
  if (::lstat(host.c_str(), &st) != 0) return -1;
  // A link is removed itself, never what it points to.
  if (S_ISDIR(st.st_mode)) return ::rmdir(host.c_str()) == 0 ? 0 : -1;
  return ::unlink(host.c_str()) == 0 ? 0 : -1;
}

int stricmp(const char *a, const char *b) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
  const unsigned char *q = reinterpret_cast<const unsigned char *>(b);
  for (;; p++, q++) {
    int x = (*p >= 'A' && *p <= 'Z') ? *p | 0x20 : *p;
    int y = (*q >= 'A' && *q <= 'Z') ? *q | 0x20 : *q;
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
}

int host_path(const char *dos_path, std::string *out) {
  int d;
  std::vector<std::string> parts;
  if (!resolve(dos_path, &d, &parts)) return -1;
  *out = join(g_drives[d].root, parts);
  return 0;
}

std::vector<DriveSpec> host_drives() {
  std::vector<DriveSpec> out;
  out.push_back({'C', "/"});
  FILE *f = ::fopen("/proc/self/mounts", "r");
  if (f == nullptr) return out;
  // File systems with no storage behind them; everything else with a device
  // node or a network source counts as a drive.
  static const char *const virtual_fs[] = {
      "proc",    "sysfs",     "tmpfs",     "devtmpfs", "cgroup",     "cgroup2",
      "devpts",  "securityfs", "debugfs",  "tracefs",  "pstore",     "bpf",
      "configfs", "fusectl",  "mqueue",    "hugetlbfs", "autofs",    "binfmt_misc",
      "ramfs",   "efivarfs",  "rpc_pipefs", "nsfs",    "overlay",    "squashfs",
      "fuse.gvfsd-fuse", "fuse.portal", "selinuxfs", "devfs"};
  static const char *const network_fs[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs",
                                           "9p",  "ceph", "glusterfs", "afs", "davfs"};
  std::map<std::string, bool> points;  // mount point -> counts (last mount wins)
  char line[4096];
  while (fgets(line, sizeof line, f) != nullptr) {
    char src[1024], mnt[1024], type[128];
    if (sscanf(line, "%1023s %1023s %127s", src, mnt, type) != 3) continue;
    // Undo the octal escapes of spaces, tabs and backslashes.
    std::string m;
    for (size_t i = 0; mnt[i]; i++) {
      if (mnt[i] == '\\' && mnt[i + 1] >= '0' && mnt[i + 1] <= '3' && mnt[i + 2] >= '0' &&
          mnt[i + 2] <= '7' && mnt[i + 3] >= '0' && mnt[i + 3] <= '7') {
        m.push_back(static_cast<char>((mnt[i + 1] - '0') * 64 + (mnt[i + 2] - '0') * 8 +
                                      (mnt[i + 3] - '0')));
        i += 3;
      } else {
        m.push_back(mnt[i]);
      }
    }
    bool under = false;
    for (const char *top : {"/media", "/mnt", "/run/media"}) {
      size_t n = strlen(top);
      if (m.compare(0, n, top) == 0 && (m.size() == n || m[n] == '/')) under = true;
    }
    if (!under) continue;
    bool real = strncmp(src, "/dev/", 5) == 0 || strncmp(type, "fuse", 4) == 0;
    for (const char *t : network_fs)
      if (strcmp(type, t) == 0) real = true;
    for (const char *t : virtual_fs)
      if (strcmp(type, t) == 0) real = false;
    points[m] = real;
  }
  fclose(f);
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
  g_listed.clear();
  g_last.valid = false;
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

namespace {

// The drive whose root holds the absolute host path `h` (the longest such
// root) and the components below it, ".." and "." taken lexically; -1 when
// no drive holds it.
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

}  // namespace

int enter_host_dir(const char *host_dir) {
  if (!g_ready) init_default();
  std::vector<std::string> parts;
  int d = host_drive(host_dir, &parts);
  if (d < 0) return -1;
  g_current = d;
  g_drives[d].cwd = parts;
  return 0;
}

int dos_path(const char *host, std::string *out) {
  init_default();
  // Only the names of files that are there are remembered.
  struct ::stat st;
  if (::stat(host, &st) != 0) return -1;
  std::vector<std::string> parts;
  int d = host_drive(host, &parts);
  if (d < 0) return -1;
  std::string path = dos_form(d, parts);
  // Two host names of the same look share one listed name, which leads to
  // the first of them only: the other has no DOS path of its own.
  std::string back;
  if (host_path(path.c_str(), &back) != 0 || back != join(g_drives[d].root, parts)) return -1;
  *out = path;
  return 0;
}

}  // namespace dos
