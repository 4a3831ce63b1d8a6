// Directory checks: a walk of each chain over a table of blocks seen.
#include "devicelink/dircheck.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "devicelink/byteorder.h"

namespace {

// A stored name, cut at its field, for a message.
void name_of(const CDirEntry &e, char *out, size_t n) {
  // The stored name may fill its field with no terminator, so the length is bounded before
  // printing; a result longer than `n` - 1 is cut.
  snprintf(out, n, "%.*s", static_cast<int>(strnlen(e.m_szName, CRIO_SIZE_NAME)), e.m_szName);
}

}  // namespace

// Matching checksums say nothing about the chains: they can hold over a broken one, which is for
// dir_check to find.
int dir_checksums_match(const CDirBlock &d) {
  const uint8_t *b = reinterpret_cast<const uint8_t *>(&d);
  // The header's 256 words add up to 0; the body's checksum is stored in it.
  return negated_word_sum(b, sizeof(CDirHeader) / 2) == 0 &&
         negated_word_sum(b + sizeof(CDirHeader), (CRIO_SIZE_32KBLOCK - sizeof(CDirHeader)) / 2) ==
             d.m_cDirHeader.m_usChecksum2;
}

int dir_check(const CDirBlock &d, bool strict, char *why, size_t n) {
  const CDirHeader &h = d.m_cDirHeader;
  if (strict && h.m_usCountEntry > CRIO_MAX_ENTRY) {
    snprintf(why, n, "the directory counts %d entries (at most %d)", h.m_usCountEntry,
             CRIO_MAX_ENTRY);
    return 0;
  }
  unsigned char owner[CRIO_MAX_32KBLOCK] = {};  // entry + 1 holding the block, 0 none
  const int count = valid_entries(h);
  char name[CRIO_SIZE_NAME];
  for (int i = 0; i < count; i++) {
    const CDirEntry &e = d.m_acDirEntry[i];
    name_of(e, name, sizeof name);
    // The block count is the size rounded up: 10 bytes need 1 block with remainder 10, 32768 need
    // 1 with remainder 0, and 0 need none, so the walk below is skipped. The 64-bit sum keeps the
    // rounding from overflowing.
    if (e.m_lSize < 0 ||
        e.m_usCount32KBlock !=
            (static_cast<int64_t>(e.m_lSize) + CRIO_SIZE_32KBLOCK - 1) / CRIO_SIZE_32KBLOCK ||
        e.m_usSize32KMod != e.m_lSize % CRIO_SIZE_32KBLOCK) {
      snprintf(why, n, "the size of '%s' does not match its blocks", name);
      return 0;
    }
    unsigned b = e.m_usPos32KBlock;
    for (unsigned k = 0; k < e.m_usCount32KBlock; k++) {
      // `b` comes from stored data, so its range is tested before it indexes any table.
      if (b == 0 || b >= CRIO_MAX_32KBLOCK || d.m_auc32KBlockUsed[b] != 0x00) {
        snprintf(why, n, "the block chain of '%s' is broken", name);
        return 0;
      }
      // This also stops a chain that loops back to one of its own blocks.
      if (owner[b] != 0) {
        snprintf(why, n, "block %u is in two files ('%s' and another)", b, name);
        return 0;
      }
      owner[b] = static_cast<unsigned char>(i + 1);
      unsigned next = d.m_ausFAT[b];
      // The link must be 0 at the last block and nowhere earlier: with 2 blocks, nonzero at k = 0
      // and zero at k = 1.
      if ((k + 1 == e.m_usCount32KBlock) != (next == 0)) {
        snprintf(why, n, "the block chain of '%s' is broken", name);
        return 0;
      }
      b = next;
    }
  }
  if (!strict) return 1;
  unsigned marked = 0;
  for (unsigned b = 0; b < CRIO_MAX_32KBLOCK; b++) {
    if (d.m_auc32KBlockUsed[b] == 0xFF) continue;
    marked++;
    if (d.m_auc32KBlockUsed[b] != 0x00) {
      snprintf(why, n, "block %u has the usage mark 0x%02X", b, d.m_auc32KBlockUsed[b]);
      return 0;
    }
    // Block 0 has no owner, yet counts in `marked` when its mark is 0x00.
    if (b != 0 && owner[b] == 0) {
      snprintf(why, n, "block %u is marked in use but no file holds it", b);
      return 0;
    }
  }
  if (static_cast<uint16_t>(h.m_usCount32KBlockUsed + h.m_usCount32KBlockRemaining) !=
          h.m_usCount32KBlockAvailable ||
      h.m_usCount32KBlockUsed != marked) {
    snprintf(why, n,
             "the block counts do not add up (%u used, %u free, %u in all, %u marked in use)",
             h.m_usCount32KBlockUsed, h.m_usCount32KBlockRemaining, h.m_usCount32KBlockAvailable,
             marked);
    return 0;
  }
  return 1;
}
