// Salvage: one pass over the blocks for their first end records, then the
// chains followed from the blocks that start a file.
#include "devicelink/salvage.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "devicelink/byteorder.h"
#include "devicelink/dircheck.h"
#include "devicelink/progress.h"
#include "platform/clock.h"

namespace {

constexpr unsigned NONE = CRIO_NONE;
constexpr unsigned NOT_OURS = 0xFFFE;  // a block whose record is not of this format

// One link of an end record: its block x 16384 and the block's 8192K block
// twice, all ones for none. The block, NONE, or NOT_OURS when the fields
// disagree or name a block no file can hold (block 0 is the directory's).
unsigned link_of(uint32_t pos, uint8_t hi1, uint8_t hi2) {
  if (pos == 0xFFFFFFFFu && hi1 == 0xFF && hi2 == 0xFF) return NONE;
  if (pos % 16384 != 0) return NOT_OURS;
  uint32_t b = pos / 16384;
  if (b == 0 || b > static_cast<uint32_t>(SALVAGE_BLOCKS) || hi1 != (b >> 8) || hi2 != hi1)
    return NOT_OURS;
  return b;
}

using E = CEnd512ByteBlock;

// The next block an end record names (link_of).
unsigned next_of(const uint8_t *rec) {
  return link_of(get_le32(rec + offsetof(E, m_ulPos512ByteBlockNextMult256)),
                 rec[offsetof(E, m_ucPos8192KBlockNext1)],
                 rec[offsetof(E, m_ucPos8192KBlockNext2)]);
}

// The previous block an end record names (link_of).
unsigned prev_of(const uint8_t *rec) {
  return link_of(get_le32(rec + offsetof(E, m_ulPos512ByteBlockPrevMult256)),
                 rec[offsetof(E, m_ucPos8192KBlockPrev1)],
                 rec[offsetof(E, m_ucPos8192KBlockPrev2)]);
}

// Per block: its links, or NOT_OURS, and the first four bytes of its data.
struct BlockLinks {
  uint16_t prev[SALVAGE_BLOCKS + 1];
  uint16_t next[SALVAGE_BLOCKS + 1];
  bool ours[SALVAGE_BLOCKS + 1];
  bool erased[SALVAGE_BLOCKS + 1];
  unsigned char head[SALVAGE_BLOCKS + 1][4];
};

// Reads the end record `rec` of block `b`'s first page (data at `page`).
// Blocks that never matched their checksums, or are erased, are left out.
void take_record(BlockLinks &l, unsigned b, const uint8_t *page, const uint8_t *rec, bool checked,
                 bool erased) {
  l.erased[b] = erased;
  memcpy(l.head[b], page, 4);
  l.ours[b] = false;
  if (erased || !checked) return;
  unsigned next = next_of(rec);
  unsigned prev = prev_of(rec);
  uint16_t prev256 = get_le16(rec + offsetof(E, m_usPos32KBlockPrevMult256));
  if (next == NOT_OURS || prev == NOT_OURS || next == b || prev == b) return;
  if (prev256 != (prev == NONE ? 0xFFFF : static_cast<uint16_t>(prev * 256u))) return;
  l.prev[b] = static_cast<uint16_t>(prev);
  l.next[b] = static_cast<uint16_t>(next);
  l.ours[b] = true;
}

// Fills the new directory with the chains that start a file and end cleanly.
void build(const BlockLinks &l, SalvageResult *out) {
  CDirBlock &d = out->dir;
  CDirHeader &h = d.m_cDirHeader;
  memset(&d, 0, sizeof d);
  h.m_usCount32KBlockAvailable = SALVAGE_BLOCKS + 1;
  memset(d.m_auc32KBlockUsed, 0xFF, sizeof d.m_auc32KBlockUsed);
  bool claimed[SALVAGE_BLOCKS + 1] = {};
  bool seen[SALVAGE_BLOCKS + 1];
  int placed = 0;
  for (unsigned s = 1; s <= static_cast<unsigned>(SALVAGE_BLOCKS); s++) {
    if (!l.ours[s] || l.prev[s] != NONE || h.m_usCountEntry >= CRIO_MAX_ENTRY) continue;
    memset(seen, 0, sizeof seen);
    unsigned b = s, prev = NONE, count = 0;
    bool clean = false;
    for (;;) {
      if (!l.ours[b] || seen[b] || claimed[b] || l.prev[b] != prev) break;
      seen[b] = true;
      count++;
      if (l.next[b] == NONE) {
        clean = true;
        break;
      }
      prev = b;
      b = l.next[b];
    }
    if (!clean) continue;
    CDirEntry &e = d.m_acDirEntry[h.m_usCountEntry++];
    e.m_usPos32KBlock = static_cast<uint16_t>(s);
    e.m_usCount32KBlock = static_cast<uint16_t>(count);
    e.m_usSize32KMod = 0;
    e.m_lSize = static_cast<int32_t>(count * CRIO_SIZE_32KBLOCK);
    e.m_lTimeUpload = static_cast<int32_t>(dos::time());
    for (int i = 0; i < 4; i++) e.m_aucProperty[i] = l.head[s][3 - i];
    snprintf(e.m_szName, sizeof e.m_szName, "RECOVERED-%02d.mp3", h.m_usCountEntry);
    for (unsigned c = s;; c = l.next[c]) {
      claimed[c] = true;
      d.m_auc32KBlockUsed[c] = 0x00;
      d.m_ausFAT[c] = static_cast<uint16_t>(l.next[c] == NONE ? 0 : l.next[c]);
      placed++;
      if (l.next[c] == NONE) break;
    }
  }
  out->files = h.m_usCountEntry;
  out->unplaced = 0;
  out->foreign = 0;
  for (unsigned b = 1; b <= static_cast<unsigned>(SALVAGE_BLOCKS); b++) {
    if (l.ours[b] && !claimed[b]) out->unplaced++;
    if (!l.ours[b] && !l.erased[b]) out->foreign++;
  }
  // Block 0 holds the directory once a file is on the player.
  if (out->files > 0) {
    d.m_auc32KBlockUsed[0] = 0x00;
    placed++;
  }
  h.m_usCount32KBlockUsed = static_cast<uint16_t>(placed);
  h.m_usCount32KBlockRemaining = static_cast<uint16_t>(SALVAGE_BLOCKS + 1 - placed);
}

}  // namespace

int salvage_scan(CRio &r, int (*pfProgress)(int, int), SalvageResult *out) {
  std::unique_ptr<BlockLinks> table(new (std::nothrow) BlockLinks());
  uint8_t *buf = new (std::nothrow) uint8_t[CRIO_SIZE_32KBLOCK];
  if (!buf || !table) {
    delete[] buf;
    r.LogError(CRIO_ERROR_ALLOC, "new failed");
    return 0;
  }
  BlockLinks &links = *table;
  out->bad_reads = 0;
  int ok = 1;
  for (int i = 0; i < SALVAGE_BLOCKS; i++) {
    if (!progress_step(pfProgress, i, SALVAGE_BLOCKS)) {
      r.LogError(CRIO_ERROR_INTERRUPTED, "operation interrupted");
      ok = 0;
      break;
    }
    const unsigned b = static_cast<unsigned>(i + 1);
    if (!r.Rx32KBlock(buf, b)) {
      ok = 0;
      break;
    }
    if (r.m_iRxChecksumBad && !r.m_iRxErased) out->bad_reads++;
    take_record(links, b, buf, r.m_aucRxEndFirst, !r.m_iRxChecksumBad, r.m_iRxErased);
  }
  delete[] buf;
  if (ok) build(links, out);
  return ok;
}

int check_file_blocks(CRio &r, const CDirEntry &e, int (*pfProgress)(int, int), char *report,
                      size_t n, std::vector<uint8_t> *bytes) {
  report[0] = 0;
  // The chain itself first, as a download checks it.
  std::unique_ptr<CDirBlock> one(new (std::nothrow) CDirBlock(r.m_cDirBlock));
  if (!one) {
    r.LogError(CRIO_ERROR_ALLOC, "new failed");
    return -1;
  }
  one->m_cDirHeader.m_usCountEntry = 1;
  one->m_acDirEntry[0] = e;
  char why[160];
  if (!dir_check(*one, false, why, sizeof why)) {
    r.LogError(CRIO_ERROR_CORRUPT, "%s", why);
    return -1;
  }
  uint8_t *buf = new (std::nothrow) uint8_t[CRIO_SIZE_32KBLOCK];
  if (!buf) {
    r.LogError(CRIO_ERROR_ALLOC, "new failed");
    return -1;
  }
  const unsigned count = e.m_usCount32KBlock;
  int wrong = 0;
  unsigned prev = NONE;
  unsigned b = e.m_usPos32KBlock;
  for (unsigned i = 0; i < count; i++) {
    if (!progress_step(pfProgress, static_cast<int>(i), static_cast<int>(count))) {
      r.LogError(CRIO_ERROR_INTERRUPTED, "operation interrupted");
      wrong = -1;
      break;
    }
    if (!r.Rx32KBlock(buf, b)) {
      wrong = -1;
      break;
    }
    if (bytes && e.m_lSize > 0) {
      const uint64_t have = bytes->size(), want = (uint64_t)e.m_lSize;
      if (have < want) {
        const size_t take =
            want - have < CRIO_SIZE_32KBLOCK ? (size_t)(want - have) : (size_t)CRIO_SIZE_32KBLOCK;
        bytes->insert(bytes->end(), buf, buf + take);
      }
    }
    const unsigned next = r.m_cDirBlock.m_ausFAT[b] == 0 ? NONE : r.m_cDirBlock.m_ausFAT[b];
    const uint8_t *rec = r.m_aucRxEndFirst;
    const char *what = nullptr;
    if (r.m_iRxErased)
      what = "erased";
    else if (r.m_iRxChecksumBad)
      what = "wrong checksum";
    else if (next_of(rec) != next || prev_of(rec) != prev)
      what = "wrong links";
    if (what) {
      wrong++;
      size_t len = strlen(report);
      if (len < n) snprintf(report + len, n - len, "%sblock %u: %s", len ? "; " : "", i + 1, what);
    }
    prev = b;
    b = next;
  }
  delete[] buf;
  return wrong;
}
