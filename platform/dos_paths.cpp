// DOS paths on the drive table: resolution into host components, the current
// directory, and the DOS path of a host path.
#include "platform/dos_paths.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/dos.h"
#include "platform/dos_drives.h"
#include "platform/dos_names.h"

namespace dos {

bool is_sep(char c) {
  return c == '/' || c == '\\';
}

bool drive_prefix(const char *p) {
  unsigned char c0 = static_cast<unsigned char>(p[0]);
  return ((c0 | 0x20) >= 'a' && (c0 | 0x20) <= 'z') && p[1] == ':';
}

const char *last_part(const char *path) {
  const char *name = drive_prefix(path) ? path + 2 : path;
  for (const char *p = name; *p; p++)
    if (is_sep(*p)) name = p + 1;
  return name;
}

std::string join(const std::string &root, const std::vector<std::string> &parts) {
  std::string p = root;
  for (const std::string &s : parts) {
    p.push_back('/');
    p += s;
  }
  return p.empty() ? std::string("/") : p;
}

bool resolve(const char *path, int *drive, std::vector<std::string> *parts) {
  init_default();
  if (path == nullptr) return false;
  int d = g_current;
  const char *p = path;
  if (drive_prefix(p)) {
    d = (p[0] | 0x20) - 'a';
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
  if (!resolve(path, &d, &parts)) {
    errno = ENOENT;
    return -1;
  }
  std::string host = join(g_drives[d].root, parts);
  struct ::stat st;
  if (::stat(host.c_str(), &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  if (::access(host.c_str(), X_OK) != 0) return -1;
  g_drives[d].cwd = parts;
  return 0;
}

int host_path(const char *dos_path, std::string *out) {
  int d;
  std::vector<std::string> parts;
  if (!resolve(dos_path, &d, &parts)) return -1;
  *out = join(g_drives[d].root, parts);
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
