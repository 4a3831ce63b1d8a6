// Kept directories: one state file per player, named from a hash of what
// identifies it, holding a text line of that identity and the 32768 bytes.
// The policy drives the link's store (kept_store); the link knows nothing of it.
#include "devicelink/kept.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "devicelink/dircheck.h"
#include "devicelink/names_cache.h"
#include "platform/statefile.h"

namespace {

constexpr char MAGIC[] = "zuna kept directory 1\n";
constexpr size_t WHO_MAX = 4096;

// Formats a reason into the caller's `why` (none when null).
__attribute__((format(printf, 3, 4))) void say(char *why, size_t n, const char *format, ...) {
  if (!why || n == 0) return;
  va_list ap;
  va_start(ap, format);
  vsnprintf(why, n, format, ap);
  va_end(ap);
}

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

int kept_write(const CRio &r, char *why, size_t wn) {
  say(why, wn, "%s", "");
  if (!g_on) return 1;
  KeptFile k;
  kept_file(r, &k);
  const size_t n = k.head + CRIO_SIZE_32KBLOCK;
  char *buf = new (std::nothrow) char[n];
  if (!buf) {
    say(why, wn, "new failed");
    return 0;
  }
  snprintf(buf, k.head + 1, "%s%s\n", MAGIC, k.who);
  memcpy(buf + k.head, &r.m_cDirBlock, CRIO_SIZE_32KBLOCK);
  int ok = state_write(k.name, buf, n, why, wn);
  delete[] buf;
  return ok;
}

namespace {

// The refusal of a store for want of a copy, in the link's error.
void refuse(CRio &r, const char *why) {
  r.LogError(CRIO_ERROR_NOCOPY, "nothing stored: no copy of the Rio directory can be kept (%s)",
             why);
}

// kept_store; `covered` when the copy kept already holds the directory
// stored (a restore), which may then go ahead without a fresh one.
int store(CRio &r, char *stale, size_t n, bool covered) {
  say(stale, n, "%s", "");
  r.StampDirectory();
  // A store cut without a copy would lose every file: none is made without one.
  char why[320];
  if (!kept_write(r, why, sizeof why) && !covered) {
    refuse(r, why);
    return 0;
  }
  if (!r.TxStampedDirectory()) return 0;
  (void)kept_drop(r, stale, n);
  // The store read back whole: the names the player holds now.
  (void)names_cache_write(r);
  return 1;
}

}  // namespace

int kept_store(CRio &r, char *stale, size_t n) {
  return store(r, stale, n, false);
}

int kept_ready(CRio &r) {
  char why[320];
  if (kept_write(r, why, sizeof why)) return 1;
  refuse(r, why);
  return 0;
}

int kept_drop(const CRio &r, char *stale, size_t n) {
  say(stale, n, "%s", "");
  if (!g_on) return 1;
  KeptFile k;
  kept_file(r, &k);
  // What a kill inside the copy's own write leaves.
  char half[sizeof k.name + 8];
  snprintf(half, sizeof half, "%s.new", k.name);
  (void)state_remove(half, nullptr, 0);
  char why[320];
  if (state_remove(k.name, why, sizeof why)) return 1;
  say(stale, n,
      "%s. It is a copy of the Rio directory that is out of date now: remove it by hand "
      "(or make its directory writable), so that it is never offered again",
      why);
  return 0;
}

namespace {

// 1 when the copy `d` belongs to the player on the link now; else 0 with
// why not in `why`.
int agrees_with_player(CRio &r, const CDirBlock &d, char *why, size_t n) {
  // The header the player holds, when its page reads whole: a directory
  // stored after the copy was made (the copy's store then had succeeded or
  // was overtaken) makes the copy stale.
  uint8_t page[CRIO_SIZE_PAGE];
  uint8_t rec[sizeof(CEnd512ByteBlock)];
  int got = r.RxFirstPage(0, page, rec);
  if (got == 0) {
    say(why, n, "%s", r.m_szError);
    return 0;
  }
  // A page that matches its checksum was programmed whole: its time stands,
  // even in a header whose own checksum is broken.
  if (got == 1) {
    CDirHeader h;
    memcpy(&h, page, sizeof h);
    if (h.m_lTimeLastUpdate > d.m_cDirHeader.m_lTimeLastUpdate) {
      say(why, n,
          "a copy of the Rio directory is kept on this PC, but the player holds a directory "
          "stored after it: not offered");
      return 0;
    }
  }
  // Every block of every file lies where the copy's chains say: the block's
  // first end record names the same neighbours.
  const int count = valid_entries(d.m_cDirHeader);
  for (int i = 0; i < count; i++) {
    const CDirEntry &e = d.m_acDirEntry[i];
    unsigned b = e.m_usPos32KBlock, prev = CRIO_NONE;
    for (unsigned k = 0; k < e.m_usCount32KBlock; k++) {
      unsigned next = k + 1 == e.m_usCount32KBlock ? CRIO_NONE : d.m_ausFAT[b];
      uint8_t want[sizeof(CEnd512ByteBlock)];
      build_end_record(want, prev, next, 0);
      if (!r.RxFirstPage(b, page, rec)) {
        say(why, n, "%s", r.m_szError);
        return 0;
      }
      // The checksum is the page's own; the links around it must match.
      constexpr size_t sum = offsetof(CEnd512ByteBlock, m_usChecksum);
      constexpr size_t after = sum + sizeof(uint16_t);
      if (memcmp(rec, want, sum) != 0 ||
          memcmp(rec + after, want + after, sizeof rec - after) != 0) {
        char shown[CRIO_SIZE_NAME + 1];
        snprintf(shown, sizeof shown, "%.*s", CRIO_SIZE_NAME, e.m_szName);
        say(why, n,
            "a copy of the Rio directory is kept on this PC, but its file '%s' no longer "
            "lies in the blocks it names: not offered",
            shown);
        return 0;
      }
      prev = b;
      b = next;
    }
  }
  return 1;
}

}  // namespace

int kept_find(CRio &r, CDirBlock *out, char *why, size_t wn) {
  say(why, wn, "%s", "");
  if (!g_on) return 0;
  KeptFile k;
  kept_file(r, &k);
  const size_t n = k.head + CRIO_SIZE_32KBLOCK;
  char *buf = new (std::nothrow) char[n + 1];
  if (!buf) return 0;
  // One byte more than expected: a longer file is not a kept copy.
  long got = state_read(k.name, buf, n + 1);
  int ok = got == static_cast<long>(n) && memcmp(buf, MAGIC, strlen(MAGIC)) == 0 &&
           memcmp(buf + strlen(MAGIC), k.who, strlen(k.who)) == 0 && buf[k.head - 1] == '\n';
  if (ok) {
    std::unique_ptr<CDirBlock> d(new (std::nothrow) CDirBlock);
    char fault[160];
    ok = d != nullptr;
    if (ok) memcpy(d.get(), buf + k.head, CRIO_SIZE_32KBLOCK);
    ok = ok && dir_checksums_match(*d) && dir_check(*d, false, fault, sizeof fault) &&
         agrees_with_player(r, *d, why, wn);
    if (ok && out) *out = *d;
  }
  delete[] buf;
  return ok;
}

int kept_restore(CRio &r, const CDirBlock *checked, char *stale, size_t n) {
  say(stale, n, "%s", "");
  // kept_find fills the directory only with a copy it found.
  if (checked) {
    r.m_cDirBlock = *checked;
  } else if (!kept_find(r, &r.m_cDirBlock)) {
    r.LogError(CRIO_ERROR_CORRUPT, "no copy of the directory is kept on this PC");
    return 0;
  }
  if (!store(r, stale, n, true)) return 0;
  return r.RxDirectory();
}
