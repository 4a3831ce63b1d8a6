// The directory search cache, for the dos_*.cpp files. A listing searches the
// same directory twice in a row (directories, then files), and examining every
// entry costs a system call or two. The second search of an unchanged
// directory, begun within a second of the first, takes the first one's
// entries; it is used once and then forgotten.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dos {

/// One entry of a search, as the application sees it.
struct SearchEntry {
  std::string name;  // CP437, as listed
  int attrib;
  uint64_t size;
};

/// The entries of the last search of host directory `dir` (status `st`) with
/// `pattern` into `out` when they still hold; true when they were taken.
bool reuse_last_search(const std::string &dir, const char *pattern, const struct ::stat &st,
                       std::vector<SearchEntry> *out);
/// Keeps a search's entries for the next search.
void remember_search(const std::string &dir, const char *pattern, const struct ::stat &st,
                     const std::vector<SearchEntry> &entries);
/// Drops the kept search (a file was opened or removed, the drives changed).
void forget_last_search();

}  // namespace dos
