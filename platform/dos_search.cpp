// Directory searches: findfirst lists a host directory once, as the
// application sees it, and findnext hands out the entries the mask wants.
#include "platform/dos_search.h"

#include <dirent.h>
#include <errno.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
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
  std::shared_ptr<const SearchEntries> entries;
  size_t next = 0;
  int mask = 0;
};

bool wanted(int attrib, int mask) {
  if (mask == FA_LABEL) return false;  // no volume labels on these drives
  return (attrib & (FA_HIDDEN | FA_SYSTEM | FA_DIREC) & ~mask) == 0;
}

int deliver(ffblk *f) {
  Search *s = static_cast<Search *>(f->ff_state.get());
  if (s == nullptr || !s->entries) return -1;
  const SearchEntries &all = *s->entries;
  while (s->next < all.rows.size()) {
    const size_t i = s->next++;
    const SearchEntries::Row &e = all.rows[i];
    if (!wanted(e.attrib, s->mask)) continue;
    // Names are listed only when they fit ff_name.
    snprintf(f->ff_name, sizeof f->ff_name, "%s", all.name(i));
    f->ff_attrib = static_cast<unsigned char>(e.attrib);
    f->ff_fsize = e.size;
    return 0;
  }
  return -1;
}

}  // namespace

int attributes(bool writable, std::string_view name, const struct ::stat *st, bool stat_ok) {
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
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= FA_HIDDEN;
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
               SearchEntries *out) {
  const std::string *hosts[2] = {&host_dir, &parent};
  const char *dots[2] = {".", ".."};
  for (int i = 0; i < 2; i++) {
    if (!name_matches(name_part, dots[i])) continue;
    struct ::stat st;
    bool ok = ::stat(hosts[i]->c_str(), &st) == 0;
    bool w = ::access(hosts[i]->c_str(), W_OK) == 0;
    out->add(dots[i], strlen(dots[i]), attributes(w, dots[i], &st, ok), 0);
  }
}

// Whether the user may write the entry of status `st`, named `h` in the
// directory open as `dfd`. For its owner and for root the mode says it
// whole (an access list's owner entry is the mode's owner bits), so only
// an entry of someone else costs a question to the system (groups, access
// lists). On a read-only file system nothing is writable.
bool writable(int dfd, const char *h, const struct ::stat &st, bool read_only_fs) {
  if (read_only_fs) return false;
  static const uid_t uid = ::getuid();
  if (uid == 0) return true;
  if (st.st_uid == uid) return (st.st_mode & S_IWUSR) != 0;
  return ::faccessat(dfd, h, W_OK, 0) == 0;
}

// The entries of the open directory `dir` (host path `host_dir`) that the
// name part matches, each host name remembered behind its listed name when
// that does not read back: true, or false with errno when the directory
// could not be read to its end.
bool list_entries(DIR *dir, const std::string &host_dir, const char *name_part,
                  SearchEntries *out) {
  // Entries are examined relative to the open directory: no path lookups.
  int dfd = ::dirfd(dir);
  struct ::statvfs fs {};
  const bool read_only_fs = ::fstatvfs(dfd, &fs) == 0 && (fs.f_flag & ST_RDONLY);
  // The host names one after another; a name listed in another form (the
  // rare case) has its listed form beside it.
  std::vector<char> hosts;
  std::vector<size_t> at;
  struct Converted {
    std::string name;
    bool reads_back;
  };
  std::unordered_map<size_t, Converted> converted;
  for (;;) {
    errno = 0;
    struct dirent *de = ::readdir(dir);
    if (!de && errno) return false;
    if (!de) break;
    const char *h = de->d_name;
    if (strcmp(h, ".") == 0 || strcmp(h, "..") == 0) continue;
    const size_t len = strlen(h);
    if (!listed_as_is(std::string_view(h, len))) {
      std::string host(h, len);
      std::string name = listed_form(host);
      bool rb = reads_back(name, host);
      converted.emplace(at.size(), Converted{std::move(name), rb});
    }
    at.push_back(hosts.size());
    hosts.insert(hosts.end(), h, h + len + 1);
  }
  // Host names are unique, and so are the names listed as they are: two can
  // look the same only when one of them was converted. Of names of the same
  // look, one that reads back as itself keeps its listed name, else the first
  // one met; the others are not listed, so that no row opens another's file.
  std::vector<char> left_out(at.size(), 0);
  if (!converted.empty()) {
    std::unordered_map<std::string_view, size_t> owner;
    owner.reserve(at.size());
    for (size_t i = 0; i < at.size(); i++) {
      auto c = converted.find(i);
      std::string_view name = c != converted.end() ? std::string_view(c->second.name)
                                                   : std::string_view(hosts.data() + at[i]);
      bool rb = c == converted.end() || c->second.reads_back;
      auto [it, fresh] = owner.try_emplace(name, i);
      if (fresh) continue;
      auto held = converted.find(it->second);
      bool held_rb = held == converted.end() || held->second.reads_back;
      if (rb && !held_rb) {
        left_out[it->second] = 1;
        it->second = i;
      } else {
        left_out[i] = 1;
      }
    }
  }
  out->rows.reserve(at.size());
  out->names.reserve(hosts.size());
  for (size_t i = 0; i < at.size(); i++) {
    if (left_out[i]) continue;
    const char *h = hosts.data() + at[i];
    auto c = converted.empty() ? converted.end() : converted.find(i);
    const bool as_is = c == converted.end();
    const char *name = as_is ? h : c->second.name.c_str();
    const size_t len = as_is ? strlen(h) : c->second.name.size();
    if (!as_is && !c->second.reads_back) remember_listed(host_dir, c->second.name, h);
    if (len >= sizeof(ffblk::ff_name)) continue;
    if (!name_matches(name_part, name)) continue;
    struct ::stat st;
    bool ok = ::fstatat(dfd, h, &st, 0) == 0;
    bool w = ok && writable(dfd, h, st, read_only_fs);
    int a = attributes(w, std::string_view(name, len), &st, ok);
    uint64_t size = (a & FA_ARCH) ? static_cast<uint64_t>(st.st_size) : 0;
    if (!out->add(name, len, a, size)) break;
  }
  return true;
}

std::string g_failing_dir;  // tests: searches of this host directory fail
int g_failing_errno = 0;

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
  if (!resolve(dir_part.c_str(), &d, &parts)) {
    errno = ENOENT;
    return -1;
  }
  std::string host_dir = join(g_drives[d].root, parts);
  if (!g_failing_dir.empty() && host_dir == g_failing_dir) {
    errno = g_failing_errno;
    return -1;
  }
  DIR *dir = ::opendir(host_dir.c_str());
  if (dir == nullptr) return -1;
  auto s = std::make_shared<Search>();
  s->mask = attrib;
  struct ::stat dst {};
  ::fstat(::dirfd(dir), &dst);
  if (!reuse_last_search(host_dir, name_part, dst, &s->entries)) {
    renew_listed(host_dir);
    auto entries = std::make_shared<SearchEntries>();
    if (!parts.empty()) {
      std::vector<std::string> up(parts.begin(), parts.end() - 1);
      list_dots(host_dir, join(g_drives[d].root, up), name_part, entries.get());
    }
    if (!list_entries(dir, host_dir, name_part, entries.get())) {
      const int e = errno;
      ::closedir(dir);
      errno = e;
      return -1;
    }
    s->entries = entries;
    remember_search(host_dir, name_part, dst, std::move(entries));
  }
  ::closedir(dir);
  f->ff_state = s;
  const int found = deliver(f);
  if (found != 0) errno = 0;
  return found;
}

int findnext(ffblk *f) {
  return deliver(f);
}

void fail_searches_in(const std::string &host_dir, int err) {
  g_failing_dir = host_dir;
  g_failing_errno = err;
}

}  // namespace dos
