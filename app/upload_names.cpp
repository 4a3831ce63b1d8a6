// The names of a batch's songs on the player.
#include "app/upload_names.h"

#include <cstdio>
#include <cstring>

#include "devicelink/crio.h"
#include "platform/dos.h"
#include "session/devlist.h"
#include "session/record.h"

namespace {

// Bytes a player name holds; the entry's field keeps a terminator.
constexpr size_t PLAYER_NAME_MAX = CRIO_SIZE_NAME - 1;
// An extension longer than this is taken as part of the name.
constexpr size_t EXT_MAX = 8;

}  // namespace

std::string name_folded(const std::string &n) {
  std::string f(n.c_str());
  for (char &c : f)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  return f;
}

std::string upload_name_numbered(const std::string &wanted, int n) {
  size_t dot = wanted.rfind('.');
  if (dot == std::string::npos || dot == 0 || wanted.size() - dot > EXT_MAX ||
      wanted.find(' ', dot) != std::string::npos)
    dot = wanted.size();
  std::string stem = wanted.substr(0, dot);
  const std::string ext = wanted.substr(dot);
  char number[16] = "";
  if (n > 1) snprintf(number, sizeof number, " (%d)", n);
  if (stem.size() + strlen(number) + ext.size() > PLAYER_NAME_MAX) {
    // The start stays (a track number leads the names of most albums); the
    // cut is marked, and spaces before the mark go.
    stem.resize(PLAYER_NAME_MAX - 1 - strlen(number) - ext.size());
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    stem += '~';
  }
  return stem + number + ext;
}

std::string recorded_upload_name(const std::string &path, const std::string &wanted) {
  std::string host;
  if (dos::host_path(path.c_str(), &host) != 0) return "";
  for (const RecordEntry *e : record_sent_from(host)) {
    bool on_player = false;
    for (int i = 0; i < dev_rows() && !on_player; i++)
      on_player = e->name == name[i] && e->size == size[i] && memcmp(e->props, props[i], 4) == 0;
    if (!on_player) continue;
    // A batch is at most the player's entries: no song of it needs a higher number.
    for (int n = 1; n <= CRIO_MAX_ENTRY + 1; n++)
      if (upload_name_numbered(wanted, n) == e->name) return e->name;
  }
  return "";
}

void UploadNames::take(const std::string &name) {
  folded_.insert(name_folded(name));
}

bool UploadNames::taken(const std::string &name) const {
  return folded_.count(name_folded(name)) != 0;
}

std::string UploadNames::give(const std::string &wanted) {
  if (wanted.empty()) return "";
  for (int n = 1;; n++) {
    std::string name = upload_name_numbered(wanted, n);
    if (taken(name)) continue;
    take(name);
    return name;
  }
}
