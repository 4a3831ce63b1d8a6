// Kept directories: one state file per player, named from a hash of what
// identifies it, holding a text line of that identity and the 32768 bytes.
#include "devicelink/kept.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "devicelink/dircheck.h"
#include "platform/statefile.h"

char kept_problem[256];

namespace {

constexpr char MAGIC[] = "zuna kept directory 1\n";
constexpr size_t WHO_MAX = 4096;

bool g_on = false;
char g_who[WHO_MAX];  // "" while the player is named by its port

// What identifies the link's player.
void identity(const CRio &r, char *out, size_t n) {
  if (g_who[0])
    snprintf(out, n, "%s", g_who);
  else
    snprintf(out, n, "LPT port 0x%X", static_cast<unsigned>(r.m_iPortBase));
}

// The kept copy of a player: its identity, its state file ("directory-" and
// the identity's FNV-1a hash) and the bytes before the block (magic, identity
// line).
struct KeptFile {
  char who[WHO_MAX];
  char name[32];
  size_t head;
};

void kept_file(const CRio &r, KeptFile *k) {
  identity(r, k->who, sizeof k->who);
  uint32_t h = 2166136261u;
  for (const char *p = k->who; *p; p++) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
  snprintf(k->name, sizeof k->name, "directory-%08x", h);
  k->head = strlen(MAGIC) + strlen(k->who) + 1;
}

}  // namespace

void kept_enable(const char *who) {
  g_on = true;
  snprintf(g_who, sizeof g_who, "%s", who ? who : "");
}

void kept_disable() {
  g_on = false;
  g_who[0] = 0;
}

time_t kept_time(const CDirBlock &d) {
  return static_cast<time_t>(d.m_cDirHeader.m_lTimeLastUpdate);
}

int kept_write(const CRio &r) {
  kept_problem[0] = 0;
  if (!g_on) return 1;
  static KeptFile k;
  kept_file(r, &k);
  const size_t n = k.head + CRIO_SIZE_32KBLOCK;
  char *buf = new (std::nothrow) char[n];
  if (!buf) {
    snprintf(kept_problem, sizeof kept_problem, "new failed");
    return 0;
  }
  snprintf(buf, k.head + 1, "%s%s\n", MAGIC, k.who);
  memcpy(buf + k.head, &r.m_cDirBlock, CRIO_SIZE_32KBLOCK);
  int ok = state_write(k.name, buf, n, kept_problem, sizeof kept_problem);
  delete[] buf;
  return ok;
}

void kept_drop(const CRio &r) {
  if (!g_on) return;
  static KeptFile k;
  kept_file(r, &k);
  (void)state_remove(k.name);
}

int kept_find(const CRio &r, CDirBlock *out) {
  if (!g_on) return 0;
  static KeptFile k;
  kept_file(r, &k);
  const size_t n = k.head + CRIO_SIZE_32KBLOCK;
  char *buf = new (std::nothrow) char[n + 1];
  if (!buf) return 0;
  // One byte more than expected: a longer file is not a kept copy.
  long got = state_read(k.name, buf, n + 1);
  int ok = got == static_cast<long>(n) && memcmp(buf, MAGIC, strlen(MAGIC)) == 0 &&
           memcmp(buf + strlen(MAGIC), k.who, strlen(k.who)) == 0 && buf[k.head - 1] == '\n';
  if (ok) {
    static CDirBlock d;
    memcpy(&d, buf + k.head, CRIO_SIZE_32KBLOCK);
    char why[160];
    ok = dir_checksums_match(d) && dir_check(d, false, why, sizeof why);
    if (ok && out) *out = d;
  }
  delete[] buf;
  return ok;
}

int kept_restore(CRio &r) {
  static CDirBlock d;
  if (!kept_find(r, &d)) {
    r.LogError(CRIO_ERROR_CORRUPT, "no copy of the directory is kept on this PC");
    return 0;
  }
  r.m_cDirBlock = d;
  if (!r.TxDirectory()) return 0;
  return r.RxDirectory();
}
