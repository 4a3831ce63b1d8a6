// The listed-name memory: key is host directory, NUL, listed name. Each
// search of a directory renews that directory's entries.
#include "platform/dos_names.h"

#include <map>

#include "platform/cp437.h"

namespace dos {

namespace {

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

}  // namespace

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

bool listed_as_is(std::string_view host) {
  for (char c : host)
    if (c < 0x20 || c > 0x7E || c == '\\') return false;
  return !(host.size() >= 2 && host[1] == ':');
}

bool reads_back(const std::string &name, const std::string &host) {
  return cp437_to_utf8(name.c_str()) == host;
}

std::string listed_name(const std::string &host_dir, const std::string &host) {
  std::string name = listed_form(host);
  if (!reads_back(name, host)) remember_listed(host_dir, name, host);
  return name;
}

std::string host_name(const std::string &host_dir, const std::string &name) {
  auto it = g_listed.find(listed_key(host_dir, name));
  if (it != g_listed.end()) return it->second;
  return cp437_to_utf8(name.c_str());
}

void remember_listed(const std::string &host_dir, const std::string &name,
                     const std::string &host) {
  g_listed.emplace(listed_key(host_dir, name), host);
}

void renew_listed(const std::string &host_dir) {
  if (g_listed.size() > LISTED_MAX) g_listed.clear();
  forget_dir(host_dir);
}

void forget_listed() {
  g_listed.clear();
}

}  // namespace dos
