// Directory searches, for the dos_*.cpp files.
#pragma once

#include <sys/stat.h>

#include <string_view>

namespace dos {

/// The FA_* bits of a host entry named `name` of status `st` (`stat_ok`
/// false: a dangling link), writable or not by the user.
int attributes(bool writable, std::string_view name, const struct ::stat *st, bool stat_ok);

}  // namespace dos
