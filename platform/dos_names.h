// The listed-name memory, for the dos_*.cpp files (listed_form for whoever
// needs the look of a host name): host names whose CP437
// listing does not turn back into them (a "?" in place of a character, a name
// that is not UTF-8), remembered per host directory so that the listed name
// still opens the host file.
#pragma once

#include <string>
#include <string_view>

namespace dos {

/// The CP437 name the application sees for a host name.
std::string listed_form(const std::string &host);
/// true when `host` is listed as it is and reads back (printable ASCII, no
/// backslash, no drive-like "x:" start): the common case, decided without
/// converting the name.
bool listed_as_is(std::string_view host);
/// true when the listed form `name` of `host` leads back to `host` by itself.
bool reads_back(const std::string &name, const std::string &host);
/// The listed form of `host` in `host_dir`, remembering the host name behind
/// it when it does not read back.
std::string listed_name(const std::string &host_dir, const std::string &host);
/// The host name that the listed `name` in `host_dir` stands for.
std::string host_name(const std::string &host_dir, const std::string &name);
/// Remembers that the listed `name` in `host_dir` stands for `host`.
void remember_listed(const std::string &host_dir, const std::string &name, const std::string &host);
/// Drops what is remembered of `host_dir`, before a search lists it anew
/// (and everything once the memory has grown past its bound).
void renew_listed(const std::string &host_dir);
/// Drops every remembered name.
void forget_listed();

}  // namespace dos
