// The names file: built from the directory in memory, written whole.
#include "devicelink/names_cache.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/statefile.h"

namespace {

// Lists the directory's names as text in a cache file whose own name is a hash of the player's
// identity. Enabling and disabling set the two globals here, which later writes read: while off, a
// write reports success and touches nothing.
bool g_on = false;
std::string g_who;  // "" while the player is named by its port

std::string identity(const CRio &r) {
  if (!g_who.empty()) return g_who;
  char port[32];
  snprintf(port, sizeof port, "LPT port 0x%X", static_cast<unsigned>(r.m_iPortBase));
  return port;
}

}  // namespace

void names_cache_enable(const char *who) {
  g_on = true;
  g_who = who ? who : "";
}

void names_cache_disable() {
  g_on = false;
  g_who.clear();
}

void names_cache_file(const CRio &r, char *out, size_t n) {
  uint32_t h = 2166136261u;
  // Taken as unsigned char so that bytes above 127 hash alike whether or not char is signed; the
  // product wraps at 32 bits.
  for (unsigned char c : identity(r)) h = (h ^ c) * 16777619u;
  snprintf(out, n, "names-%08x", h);
}

int names_cache_write(const CRio &r, char *why, size_t n) {
  if (why && n) why[0] = 0;
  if (!g_on) return 1;
  std::string text = std::string(NAMES_MAGIC) + "\n" + identity(r) + "\n";
  int count = r.m_cDirBlock.m_cDirHeader.m_usCountEntry;
  if (count > CRIO_MAX_ENTRY) count = CRIO_MAX_ENTRY;
  for (int i = 0; i < count; i++) {
    // One byte longer than the field, so a name filling all of it still ends.
    char name[CRIO_SIZE_NAME + 1];
    memcpy(name, r.m_cDirBlock.m_acDirEntry[i].m_szName, CRIO_SIZE_NAME);
    name[CRIO_SIZE_NAME] = 0;
    std::string shown = cp437_to_utf8(name);
    if (shown.find_first_of("\n\r") != std::string::npos) continue;
    text += shown + "\n";
  }
  char file[32];
  names_cache_file(r, file, sizeof file);
  char reason[512];
  if (cache_write(file, text.data(), text.size(), reason, sizeof reason)) return 1;
  if (why && n) snprintf(why, n, "%s", reason);
  return 0;
}
