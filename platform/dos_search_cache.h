// The directory search cache, for the dos_*.cpp files. A listing searches the
// same directory twice in a row (directories, then files), and examining every
// entry costs a system call or two. The second search of an unchanged
// directory, begun within a second of the first, takes the first one's
// entries; it is used once and then forgotten.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dos {

/// A search's entries as the application sees them: the names (CP437, as
/// listed) one after another in one pool, each row pointing into it, so that
/// a listing of 100,000 entries makes two allocations rather than one per
/// name.
struct SearchEntries {
  struct Row {
    uint32_t name_at;
    int attrib;
    uint64_t size;
  };
  std::vector<char> names;
  std::vector<Row> rows;
  /// Adds the entry `name` (`len` bytes); 0 when the pool cannot hold it.
  int add(const char *name, size_t len, int attrib, uint64_t size);
  const char *name(size_t i) const { return names.data() + rows[i].name_at; }
};
/// The entries of the last search of host directory `dir` (status `st`) with
/// `pattern` into `out` when they still hold; true when they were taken.
bool reuse_last_search(const std::string &dir, const char *pattern, const struct ::stat &st,
                       std::shared_ptr<const SearchEntries> *out);
/// Keeps a search's entries (shared, not copied) for the next search.
void remember_search(const std::string &dir, const char *pattern, const struct ::stat &st,
                     std::shared_ptr<const SearchEntries> entries);
/// Drops the kept search (a file was opened or removed, the drives changed).
void forget_last_search();

}  // namespace dos
