// Directory searches: findfirst lists a host directory once, as the
// application sees it, and findnext hands out the entries the mask wants.
#include "platform/dos_search.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_drives.h"
#include "platform/dos_names.h"
#include "platform/dos_paths.h"
#include "platform/dos_search_cache.h"

namespace dos {

namespace {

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

struct Search {
  std::vector<SearchEntry> entries;
  size_t next = 0;
  int mask = 0;
};

bool wanted(int attrib, int mask) {
  if (mask == FA_LABEL) return false;  // no volume labels on these drives
  return (attrib & (FA_HIDDEN | FA_SYSTEM | FA_DIREC) & ~mask) == 0;
}

int deliver(ffblk *f) {
  Search *s = static_cast<Search *>(f->ff_state.get());
  if (s == nullptr) return -1;
  while (s->next < s->entries.size()) {
    const SearchEntry &e = s->entries[s->next++];
    if (!wanted(e.attrib, s->mask)) continue;
    snprintf(f->ff_name, sizeof f->ff_name, "%s", e.name.c_str());
    f->ff_attrib = static_cast<unsigned char>(e.attrib);
    f->ff_fsize = e.size;
    return 0;
  }
  return -1;
}

}  // namespace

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

namespace {

// Splits a search pattern into its directory part ("." when it has none) and
// its name part, which follows the last separator or the drive prefix and is
// "*.*" when empty.
const char *split_pattern(const char *pattern, std::string *dir_part) {
  const char *name_part = last_part(pattern);
  size_t dir_len = static_cast<size_t>(name_part - pattern);
  *dir_part = dir_len ? std::string(pattern, dir_len) : std::string(".");
  return *name_part == '\0' ? "*.*" : name_part;
}

// The "." and ".." entries of a directory below a drive's root (host paths
// `host_dir` and `parent`) that the name part matches.
void list_dots(const std::string &host_dir, const std::string &parent, const char *name_part,
               std::vector<SearchEntry> *out) {
  const std::string *hosts[2] = {&host_dir, &parent};
  const char *dots[2] = {".", ".."};
  for (int i = 0; i < 2; i++) {
    if (!name_matches(name_part, dots[i])) continue;
    struct ::stat st;
    bool ok = ::stat(hosts[i]->c_str(), &st) == 0;
    bool w = ::access(hosts[i]->c_str(), W_OK) == 0;
    out->push_back({dots[i], attributes(w, dots[i], &st, ok), 0});
  }
}

// The entries of the open directory `dir` (host path `host_dir`) that the
// name part matches, each host name remembered behind its listed name when
// that does not read back.
void list_entries(DIR *dir, const std::string &host_dir, const char *name_part,
                  std::vector<SearchEntry> *out) {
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
  bool converted = false;
  while (struct dirent *de = ::readdir(dir)) {
    std::string h = de->d_name;
    if (h == "." || h == "..") continue;
    if (listed_as_is(h)) {
      std::string name = h;
      found.push_back(Found{std::move(h), std::move(name), true});
      continue;
    }
    std::string name = listed_form(h);
    bool rb = reads_back(name, h);
    found.push_back(Found{std::move(h), std::move(name), rb});
    converted = true;
  }
  // Host names are unique, and so are the names listed as they are: two can
  // look the same only when one of them was converted.
  if (converted) {
    std::unordered_map<std::string, size_t> owner;
    owner.reserve(found.size());
    std::vector<Found> kept;
    kept.reserve(found.size());
    for (Found &fd : found) {
      auto [it, fresh] = owner.try_emplace(fd.name, kept.size());
      if (!fresh) {
        Found &held = kept[it->second];
        if (fd.reads_back && !held.reads_back) held = std::move(fd);
        continue;
      }
      kept.push_back(std::move(fd));
    }
    found.swap(kept);
  }
  for (const Found &fd : found) {
    const std::string &h = fd.host;
    const std::string &name = fd.name;
    if (!fd.reads_back) remember_listed(host_dir, name, h);
    if (name.size() >= sizeof(ffblk::ff_name)) continue;
    if (!name_matches(name_part, name.c_str())) continue;
    struct ::stat st;
    bool ok = ::fstatat(dfd, h.c_str(), &st, 0) == 0;
    bool w = ::faccessat(dfd, h.c_str(), W_OK, 0) == 0;
    int a = attributes(w, name, &st, ok);
    uint64_t size = (a & FA_ARCH) ? static_cast<uint64_t>(st.st_size) : 0;
    out->push_back({name, a, size});
  }
}

}  // namespace

int findfirst(const char *pattern, ffblk *f, int attrib) {
  f->ff_state.reset();
  f->ff_name[0] = '\0';
  if (pattern == nullptr) return -1;
  init_default();
  settle_cwd(g_current);
  std::string dir_part;
  const char *name_part = split_pattern(pattern, &dir_part);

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
  if (!reuse_last_search(host_dir, name_part, dst, &s->entries)) {
    renew_listed(host_dir);
    if (!parts.empty()) {
      std::vector<std::string> up(parts.begin(), parts.end() - 1);
      list_dots(host_dir, join(g_drives[d].root, up), name_part, &s->entries);
    }
    list_entries(dir, host_dir, name_part, &s->entries);
    remember_search(host_dir, name_part, dst, s->entries);
  }
  ::closedir(dir);
  f->ff_state = s;
  return deliver(f);
}

int findnext(ffblk *f) {
  return deliver(f);
}

}  // namespace dos
