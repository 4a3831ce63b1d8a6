// Files on the player: upload into a chain of free blocks, download by
// following a chain, and deletion from the in-memory directory.
//
// A file is a chain of 32K blocks: the entry names the first, the chain table
// the next of each, 0 ending it. Chains read from the player are checked
// before they are followed, so a damaged table never sends the link outside
// its tables or round in a circle.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "devicelink/crio.h"
#include "devicelink/names.h"
#include "devicelink/progress.h"
#include "devicelink/room.h"
#include "devicelink/source.h"
#include "platform/clock.h"
#include "platform/dos.h"

namespace {

// A directory count moved by `delta`, held within 0..65535: a count that
// disagrees with the tables never wraps round.
uint16_t counted(uint16_t count, long delta) {
  long v = static_cast<long>(count) + delta;
  return static_cast<uint16_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
}

// 1 when `count` blocks from `first` are distinct file blocks (1..8191) of the table.
int chain_sound(const CDirBlock &d, unsigned first, unsigned count) {
  bool seen[CRIO_MAX_32KBLOCK] = {};
  unsigned b = first;
  for (unsigned i = 0; i < count; i++) {
    if (b == 0 || b >= CRIO_MAX_32KBLOCK || seen[b]) return 0;
    seen[b] = true;
    b = d.m_ausFAT[b];
  }
  return 1;
}

// 1 when the chain is sound (chain_sound) and ends at its `count`-th block:
// one that runs on names blocks its entry does not count.
int chain_ends(const CDirBlock &d, unsigned first, unsigned count) {
  if (!chain_sound(d, first, count)) return 0;
  unsigned last = first;
  for (unsigned i = 1; i < count; i++) last = d.m_ausFAT[last];
  return d.m_ausFAT[last] == 0 ? 1 : 0;
}

// An upload as the link sees it once the source is measured and fits.
struct Upload {
  int32_t size;
  unsigned blocks;  // 32K blocks of the file
  uint16_t mod;     // bytes in the last block; 0 when it is full
  bool claim0;      // block 0 is still marked free and is claimed too
};

// The checks that need no source: a name the player does not hold yet
// (unless it is `replacing` it), room for one more entry, a name the entry
// can hold. 1, or 0 with the reason logged.
int check_entry(CRio &rio, const char *name, bool replacing) {
  if (!replacing && rio.FindFile(name)) {
    rio.LogError(CRIO_ERROR_OPEN, "file '%s' already present on device", name);
    return 0;
  }
  const RoomItem one = {0, -1};
  RoomVerdict v;
  room_for(rio.m_cDirBlock, &one, 1, 0, 0, &v);
  if (v.full_at >= 0) {
    rio.LogError(CRIO_ERROR_MAXDIRENTRY, "max number of directory entries (%d) already in use",
                 CRIO_MAX_ENTRY);
    return 0;
  }
  char why[sizeof rio.m_szError];
  if (!name_storable(name, why, sizeof why)) {
    rio.LogError(CRIO_ERROR_OPEN, "%s", why);
    return 0;
  }
  return 1;
}

// Check the measured source: it fits in the entry and in the free blocks,
// and it has its four first bytes. 1 with `up` filled, or 0 with the reason
// logged and nothing changed.
int check_upload(CRio &rio, const UploadSource &src, Upload &up) {
  const char *shown = src.shown.c_str();
  // The entry holds the size as a signed 32-bit value and the block count in
  // 16 bits; the old file of a replacement keeps its blocks until this one
  // is stored.
  const int64_t size = src.size < 0 ? 0 : src.size;
  const long long blocks = blocks_for(size);
  const RoomItem one = {size, -1};
  RoomVerdict v;
  room_for(rio.m_cDirBlock, &one, 1, 0, 0, &v);
  if (size > INT32_MAX || blocks > 0xFFFF || v.short_at >= 0) {
    rio.LogError(CRIO_ERROR_MEMORY, "not enough memory on device to upload '%s'", shown);
    return 0;
  }
  if (src.head_bytes < 4) {
    rio.LogError(CRIO_ERROR_READ, "error reading from file '%s'", shown);
    return 0;
  }
  up.size = static_cast<int32_t>(size);
  up.blocks = static_cast<unsigned>(blocks);
  up.mod = static_cast<uint16_t>(size % CRIO_SIZE_32KBLOCK);
  up.claim0 = block0_free(rio.m_cDirBlock);
  return 1;
}

// A source's failure to give its bytes, in its own words (`why`) or, when it
// gave none, the link's.
void log_read_error(CRio &rio, const UploadSource &src, const char *why) {
  if (why[0])
    rio.LogError(CRIO_ERROR_READ, "%s", why);
  else
    rio.LogError(CRIO_ERROR_READ, "error reading from file '%s'", src.shown.c_str());
}

// Claim: block 0 while it is still marked free (it holds the directory
// itself), the new entry and its blocks in the header's counts, then the
// entry's first block and fields. The first block, or CRIO_NONE with the
// reason logged; the counts stay changed either way, as the caller reloads the
// directory after a failed upload.
unsigned claim_upload(CRio &rio, const Upload &up, const UploadSource &src) {
  CDirBlock &d = rio.m_cDirBlock;
  CDirHeader &h = d.m_cDirHeader;
  CDirEntry &e = d.m_acDirEntry[h.m_usCountEntry];
  if (up.claim0) {
    d.m_auc32KBlockUsed[0] = 0x00;
    d.m_ausFAT[0] = 0;
    h.m_usCount32KBlockUsed++;
    h.m_usCount32KBlockRemaining--;
  }
  h.m_usCountEntry++;
  h.m_usCount32KBlockUsed = counted(h.m_usCount32KBlockUsed, up.blocks);
  h.m_usCount32KBlockRemaining =
      counted(h.m_usCount32KBlockRemaining, -static_cast<long>(up.blocks));

  unsigned first = rio.FindFirstFree32KBlock();
  if (first == CRIO_NONE) {
    rio.LogError(CRIO_ERROR_CORRUPT, "no free 32K blocks, initialization recommended");
    return CRIO_NONE;
  }
  memset(&e, 0, sizeof e);
  e.m_usPos32KBlock = static_cast<uint16_t>(first);
  e.m_usCount32KBlock = static_cast<uint16_t>(up.blocks);
  e.m_usSize32KMod = up.mod;
  e.m_lSize = up.size;
  e.m_lTimeUpload = static_cast<int32_t>(dos::time());
  for (int i = 0; i < 4; i++) e.m_aucProperty[i] = src.head[3 - i];
  memcpy(e.m_szName, src.name.c_str(), strlen(src.name.c_str()));
  return first;
}

// Send: the source's blocks from `first` on, each marked in use and chained
// to the next free one before it goes, the progress calls before each. 1 when
// every block went, else 0 with the reason logged.
int send_blocks(CRio &rio, UploadSource &src, const Upload &up, unsigned first,
                int (*pfProgress)(int, int)) {
  CDirBlock &d = rio.m_cDirBlock;
  const unsigned n = up.blocks;
  uint8_t *buf = new (std::nothrow) uint8_t[CRIO_SIZE_32KBLOCK];
  if (!buf) {
    rio.LogError(CRIO_ERROR_ALLOC, "new failed");
    return 0;
  }
  memset(buf, 0, CRIO_SIZE_32KBLOCK);

  unsigned cur = first;
  unsigned prev = CRIO_NONE;
  unsigned i = 0;
  for (; i < n; i++) {
    if (!progress_step(pfProgress, static_cast<int>(i), static_cast<int>(n))) {
      rio.LogError(CRIO_ERROR_INTERRUPTED, "operation interrupted");
      break;
    }
    d.m_auc32KBlockUsed[cur] = 0x00;
    unsigned next;
    if (i == n - 1) {
      next = CRIO_NONE;
      d.m_ausFAT[cur] = 0;
    } else {
      next = rio.FindFirstFree32KBlock();
      if (next == CRIO_NONE) {
        rio.LogError(CRIO_ERROR_CORRUPT, "no free 32K blocks, initialization recommended");
        break;
      }
      d.m_ausFAT[cur] = static_cast<uint16_t>(next);
    }
    size_t k = CRIO_SIZE_32KBLOCK;
    if (i == n - 1 && up.mod != 0) {
      memset(buf + up.mod, 0, CRIO_SIZE_32KBLOCK - up.mod);
      k = up.mod;
    }
    char why[SOURCE_WHY_SIZE] = "";
    if (!src.Read(buf, k, why, sizeof why)) {
      log_read_error(rio, src, why);
      break;
    }
    if (!rio.Tx32KBlock(buf, cur, prev, next)) break;
    prev = cur;
    cur = next;
  }
  delete[] buf;
  return i == n;
}

}  // namespace

int CRio::TxFile(char *pszPathFile, int (*pfProgress)(int, int), int iReplace) {
  const char *name = dos::last_part(pszPathFile);
  // With 60 entries the file is never opened.
  if (!check_entry(*this, name, iReplace && FindFile(name))) return 0;
  PcFileSource src;
  if (!src.Open(*this, pszPathFile, name)) return 0;
  return TxSource(src, pfProgress, iReplace);
}

int CRio::TxSource(UploadSource &src, int (*pfProgress)(int, int), int iReplace) {
  const char *name = src.name.c_str();
  const bool replacing = iReplace && FindFile(name);
  Upload up = {};
  if (!check_entry(*this, name, replacing) || !check_upload(*this, src, up)) return 0;
  char why[SOURCE_WHY_SIZE] = "";
  if (!src.Start(why, sizeof why)) {
    log_read_error(*this, src, why);
    return 0;
  }
  unsigned first = claim_upload(*this, up, src);
  int ok = first != CRIO_NONE && send_blocks(*this, src, up, first, pfProgress);
  // Bytes that changed while they went may be a mix of old and new: the
  // upload fails (its blocks written hold no stored entry).
  if (ok && src.Changed()) {
    LogError(CRIO_ERROR_READ, "file '%s' changed while being copied", src.shown.c_str());
    ok = 0;
  }
  if (ok) IOOutro();
  // The old entry comes first, the new one having been appended: it goes only
  // now, so that one store of the directory replaces the file whole.
  if (ok && replacing) ok = DeleteFile(name);
  return ok;
}

int CRio::RxFile(char *pszPathFile, int (*pfProgress)(int, int), const char *pszName) {
  const char *name = pszName ? pszName : dos::last_part(pszPathFile);
  const CDirEntry *e = FindFile(name);
  if (!e) {
    LogError(CRIO_ERROR_FILENOTFOUND, "file '%s' not present on device", name);
    return 0;
  }
  const unsigned n = e->m_usCount32KBlock;
  const uint16_t mod = e->m_usSize32KMod;
  unsigned b = e->m_usPos32KBlock;
  // The last block's byte count is part of the entry's description of its blocks.
  if (mod >= CRIO_SIZE_32KBLOCK || !chain_sound(m_cDirBlock, b, n)) {
    LogError(CRIO_ERROR_CORRUPT,
             "block chain of '%s' on device is broken, initialization recommended", name);
    return 0;
  }

  FILE *f = dos::fopen(pszPathFile, "wb");
  if (!f) {
    const int err = errno;
    LogError(CRIO_ERROR_OPEN, "unable to open '%s' for write: %s", pszPathFile, strerror(err));
    m_iSysError = err;
    return 0;
  }
  uint8_t *buf = new (std::nothrow) uint8_t[CRIO_SIZE_32KBLOCK];
  if (!buf) {
    LogError(CRIO_ERROR_ALLOC, "new failed");
    dos::fclose(f);
    return 0;
  }

  unsigned i = 0;
  unsigned bad = 0;  // the first block (from 1) whose checksums never matched
  for (; i < n; i++) {
    if (!progress_step(pfProgress, static_cast<int>(i), static_cast<int>(n))) {
      LogError(CRIO_ERROR_INTERRUPTED, "operation interrupted");
      break;
    }
    if (!Rx32KBlock(buf, b)) break;
    if (m_iRxChecksumBad && bad == 0) bad = i + 1;
    size_t k = (i == n - 1 && mod != 0) ? mod : CRIO_SIZE_32KBLOCK;
    if (dos::fwrite(buf, k, 1, f) != 1) {
      const int err = errno;
      LogError(CRIO_ERROR_WRITE, "error writing to file '%s': %s", pszPathFile, strerror(err));
      m_iSysError = err;
      break;
    }
    b = m_cDirBlock.m_ausFAT[b];
  }
  int ok = i == n;
  delete[] buf;
  // Data still buffered reach the disk only here: a failing close is a failed write.
  if (dos::fclose(f) != 0 && ok) {
    const int err = errno;
    LogError(CRIO_ERROR_WRITE, "error writing to file '%s': %s", pszPathFile, strerror(err));
    m_iSysError = err;
    ok = 0;
  }
  // A download stopped on purpose leaves no incomplete file behind.
  if (!ok && m_iIDError == CRIO_ERROR_INTERRUPTED) dos::remove(pszPathFile);
  // The copy is kept, as it always was, but not passed as sound.
  if (ok && bad) {
    LogError(CRIO_ERROR_CHECKSUM,
             "Warning: '%s' read with a wrong checksum in block %d (the copy may be damaged)", name,
             static_cast<int>(bad));
    ok = 0;
  }
  return ok;
}

int CRio::DeleteFile(const char *pszFile) {
  CDirEntry *e = FindFile(pszFile);
  if (!e) {
    LogError(CRIO_ERROR_FILENOTFOUND, "file '%s' not present on device", pszFile);
    return 0;
  }
  CDirHeader &h = m_cDirBlock.m_cDirHeader;
  // Only a chain of the entry's count of distinct blocks that ends there is
  // freed: one that loops or runs on into other blocks would free blocks
  // twice or free another file's, and is refused as the download refuses it.
  const unsigned n = e->m_usCount32KBlock;
  unsigned b = e->m_usPos32KBlock;
  if (n > 0 && !chain_ends(m_cDirBlock, b, n)) {
    char shown[CRIO_SIZE_NAME + 1];
    snprintf(shown, sizeof shown, "%.*s", CRIO_SIZE_NAME, e->m_szName);
    LogError(CRIO_ERROR_CORRUPT,
             "block chain of '%s' on device is broken, initialization recommended", shown);
    return 0;
  }
  // Each block freed once; the counts move by the blocks that were in use.
  long freed = 0;
  for (unsigned i = 0; i < n; i++) {
    if (m_cDirBlock.m_auc32KBlockUsed[b] != 0xFF) freed++;
    m_cDirBlock.m_auc32KBlockUsed[b] = 0xFF;
    unsigned next = m_cDirBlock.m_ausFAT[b];
    m_cDirBlock.m_ausFAT[b] = 0;
    b = next;
  }
  h.m_usCount32KBlockUsed = counted(h.m_usCount32KBlockUsed, -freed);
  h.m_usCount32KBlockRemaining = counted(h.m_usCount32KBlockRemaining, freed);
  const int count = valid_entries(h);
  h.m_usCountEntry--;
  memset(e, 0, sizeof *e);
  for (int j = static_cast<int>(e - m_cDirBlock.m_acDirEntry); j + 1 < count; j++)
    m_cDirBlock.m_acDirEntry[j] = m_cDirBlock.m_acDirEntry[j + 1];
  // The vacated last slot keeps its bytes when it falls outside the count. A
  // count beyond the table keeps it inside: it is emptied then, never left as
  // a second entry holding the blocks of the one moved up before it.
  if (valid_entries(h) == count) memset(&m_cDirBlock.m_acDirEntry[count - 1], 0, sizeof(CDirEntry));
  return 1;
}
