// The directory search cache: the last search's entries, with what
// identifies the directory as it was then.
#include "platform/dos_search_cache.h"

#include <utility>

#include "platform/clock.h"

namespace dos {

namespace {

struct LastSearch {
  bool valid = false;
  std::string dir, pattern;
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {
  }, ctime{};
  // Set once the listing is finished, so the one-second limit runs from the end of the first
  // search.
  uint64_t at_ns = 0;
  std::shared_ptr<const SearchEntries> entries;
};
LastSearch g_last;

bool same_time(const struct timespec &a, const struct timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

int SearchEntries::add(const char *name, size_t len, int attrib, uint64_t size) {
  // Row offsets are 32-bit, and the terminator counts too. A refusal comes before either vector is
  // touched, so rows and names stay in step.
  if (names.size() + len + 1 > UINT32_MAX) return 0;
  rows.push_back(Row{static_cast<uint32_t>(names.size()), attrib, size});
  names.insert(names.end(), name, name + len);
  names.push_back('\0');
  return 1;
}

bool reuse_last_search(const std::string &dir, const char *pattern, const struct ::stat &st,
                       std::shared_ptr<const SearchEntries> *out) {
  if (!g_last.valid) return false;
  // Cleared before the comparison, so a search of another directory or pattern also uses up the
  // kept one.
  g_last.valid = false;
  // Used once: the kept entries go with the search that takes them.
  std::shared_ptr<const SearchEntries> kept = std::move(g_last.entries);
  if (g_last.dir != dir || g_last.pattern != pattern || g_last.dev != st.st_dev ||
      g_last.ino != st.st_ino || !same_time(g_last.mtime, st.st_mtim) ||
      !same_time(g_last.ctime, st.st_ctim))
    return false;
  if (real_clock().now_ns() - g_last.at_ns > 1000000000ull) return false;
  *out = std::move(kept);
  return true;
}

void remember_search(const std::string &dir, const char *pattern, const struct ::stat &st,
                     std::shared_ptr<const SearchEntries> entries) {
  g_last.valid = true;
  g_last.dir = dir;
  g_last.pattern = pattern;
  g_last.dev = st.st_dev;
  g_last.ino = st.st_ino;
  // `st` was taken before the directory was read: an entry added during the listing gives the
  // directory newer times, and the next search lists afresh.
  g_last.mtime = st.st_mtim;
  g_last.ctime = st.st_ctim;
  g_last.at_ns = real_clock().now_ns();
  g_last.entries = std::move(entries);
}

// Rewriting a file leaves its directory's times alone, so the comparison in reuse_last_search
// cannot notice a stale size; this call covers that case.
void forget_last_search() {
  g_last.valid = false;
  g_last.entries.reset();
}

}  // namespace dos
