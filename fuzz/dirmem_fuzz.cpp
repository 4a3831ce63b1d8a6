// Fuzzes the link object's directory logic in memory, without the player's
// port protocol: thousands of directory blocks a second.
//
// Input: the same as dir_fuzz's, one flag byte, then the directory block
// (zero-padded or cut to 32768 bytes). Flag bit 0: fix both checksums so that
// the load passes; otherwise they are kept as given. Bits 0 and 1 both set:
// also upload a two-block file in full, and store the directory at the end
// (each block sent costs as much as all the rest, so only a quarter of the
// inputs send any). Bits 2-7 pick the entries checked and deleted.
//
// The block is loaded as RxDirectory loads what it received (LoadDirectory),
// listed into the device list (fill_device_list, as WUBO_list_rio does), each
// listed name looked up, a few entries' chains checked as a download checks
// them, the capacity check and claim of an upload run for files of a few
// sizes, two entries deleted, and the directory stored into a device on the
// bus that keeps the bytes written: they must be the directory and load back.
// Each step checks what it must leave; a broken property aborts. All time is
// fake; no port access waits.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devicelink/byteorder.h"
#include "devicelink/crio.h"
#include "devicelink/dircheck.h"
#include "fuzz/check.h"
#include "fuzz/dir_input.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/iobus.h"
#include "platform/test_support.h"
#include "session/devlist.h"
#include "session/session.h"

namespace {

constexpr uint16_t BASE = 0x378;
constexpr size_t END_RECORD = sizeof(CEnd512ByteBlock);
constexpr int PAGES = CRIO_SIZE_32KBLOCK / CRIO_SIZE_PAGE;

// The upload's files: sizes around the block size and the 4 bytes of the
// property; the last one is the one uploaded in full.
constexpr long SIZES[] = {3, 5, 32768, 100000, 32769};
constexpr int N_SIZES = sizeof SIZES / sizeof SIZES[0];

// A port that keeps the bytes that reach the player's write register (the
// pages and their end records) and reads them back as the player would: a
// page read (its address, then the read register) gets the page and end
// record last written at that place of the block, nibble by nibble, so that
// a directory store reads back what it sent. Every other status read
// answers ready. It runs for every port access, and nothing in it is for
// the fuzzer to learn: no coverage feedback.
class Sink : public PortDevice {
 public:
  // Room for the blocks of the longest write: an upload's two, or the directory.
  static constexpr size_t ROOM = 2 * PAGES * (CRIO_SIZE_PAGE + END_RECORD);
  uint8_t bytes[ROOM];
  size_t n = 0;

  NO_FEEDBACK uint8_t in(uint16_t) override {
    constexpr long PAGE_BYTES = CRIO_SIZE_PAGE + END_RECORD;
    if (reg_ != REG_READ || at_ < 0 || at_ >= PAGE_BYTES) return READY;
    const size_t k = static_cast<size_t>(page_ * PAGE_BYTES + at_);
    // The player sends a byte's bits last first, low half then high half,
    // BUSY inverted; an unwritten byte reads as erased flash.
    const uint8_t b = k < n && k < ROOM ? bytes[k] : 0xFF;
    uint8_t r = 0;
    for (int i = 0; i < 8; i++)
      if (b & (1 << i)) r = static_cast<uint8_t>(r | (0x80 >> i));
    if (!high_) return static_cast<uint8_t>((((r & 0x0F) ^ 0x08) << 4) | READY);
    return static_cast<uint8_t>(((r & 0xF0) ^ 0x80) | READY);
  }
  NO_FEEDBACK void out(uint16_t port, uint8_t v) override {
    if (port == BASE) {
      data_ = v;
      fresh_ = true;
      return;
    }
    if (port != BASE + 2) return;
    if (v == CTRL_SELECT) {
      reg_ = data_;  // a select cycle: the register the next cycles are for
      values_ = 0;
      at_ = -1;
    } else if (reg_ == REG_WRITE && fresh_) {
      if (n < ROOM) bytes[n] = data_;  // a burst byte, latched by its INIT edge
      n++;
    } else if (v == CTRL_INIT) {
      // The page's address: its column, then the page's number (within
      // the block's 64 for the directory). A read's INIT edge starts a byte.
      if (reg_ == REG_ADDRESS && fresh_ && ++values_ == 2) page_ = data_ % PAGES;
      at_++;
      high_ = false;
    } else {
      high_ = true;
    }
    fresh_ = false;
  }

 private:
  static constexpr uint8_t READY = 0x08;
  static constexpr uint8_t CTRL_SELECT = 0x0C, CTRL_INIT = 0x00;
  static constexpr uint8_t REG_ADDRESS = 0xA2, REG_WRITE = 0xA3, REG_READ = 0xA0;
  uint8_t data_ = 0;
  bool fresh_ = false;
  uint8_t reg_ = 0;
  int values_ = 0;  // value cycles since the last select
  long page_ = 0;   // page the address cycles named
  long at_ = -1;    // byte of the page being read
  bool high_ = false;
};

struct Harness {
  ScopedHeadless screen;
  ScopedFakeClock clock;
  TempDrive drive;
  Sink sink;

  Harness() {
    for (int i = 0; i < N_SIZES; i++) {
      char rel[32];
      snprintf(rel, sizeof rel, "up%d.mp3", i);
      drive.put(rel, content(static_cast<size_t>(SIZES[i]), static_cast<uint32_t>(i + 1)));
    }
    cRio->Set(BASE);
    IODELAY_1 = 0;
    IODELAY_2 = 0;
  }
};

// A download may follow an entry when its last block's byte count fits a
// block and its `count` blocks from the first are distinct file blocks.
bool chain_ok(const CDirBlock &d, const CDirEntry &e) {
  if (e.m_usSize32KMod >= CRIO_SIZE_32KBLOCK) return false;
  std::vector<bool> seen(CRIO_MAX_32KBLOCK);
  unsigned b = e.m_usPos32KBlock;
  for (unsigned i = 0; i < e.m_usCount32KBlock; i++) {
    if (b == 0 || b >= CRIO_MAX_32KBLOCK || seen[b]) return false;
    seen[b] = true;
    b = d.m_ausFAT[b];
  }
  return true;
}

// A name a download looks up as it stands: no separator or dot name.
bool plain(const char *n) {
  return n[0] && strcmp(n, ".") != 0 && strcmp(n, "..") != 0 && !strpbrk(n, "/\\");
}

int stop_at_first(int, int) {
  return 0;
}

// Every valid entry's chain sound, each block in one file only.
bool sound(const CDirBlock &d) {
  char why[160];
  return dir_check(d, false, why, sizeof why) == 1;
}

uint8_t block[CRIO_SIZE_32KBLOCK];
uint8_t fixed[CRIO_SIZE_32KBLOCK];
CDirBlock before;
CDirBlock loaded;

// The listing and the lookups of what is listed.
void list_and_find() {
  const CDirBlock &d = cRio->m_cDirBlock;
  const int listed = fill_device_list();
  FUZZ_CHECK(listed == (d.m_cDirHeader.m_usCount32KBlockAvailable != 0));
  if (!listed) return;
  FUZZ_CHECK(n_files == d.m_cDirHeader.m_usCountEntry && dev_rows() <= DEV_ROWS);
  for (int i = 0; i < dev_rows(); i++) {
    const char *stored = d.m_acDirEntry[i].m_szName;
    const size_t len = strnlen(name[i], sizeof name[i]);
    FUZZ_CHECK(len == strnlen(stored, CRIO_SIZE_NAME) && memcmp(name[i], stored, len) == 0);
    CDirEntry *e = cRio->FindFile(name[i]);
    if (e) {
      const long k = e - d.m_acDirEntry;
      FUZZ_CHECK(k >= 0 && k < valid_entries(d.m_cDirHeader));
      FUZZ_CHECK(strncmp(e->m_szName, name[i], CRIO_SIZE_NAME) == 0);
    }
    // Every listed name is found, at its row or an earlier one.
    FUZZ_CHECK(e && e - d.m_acDirEntry <= i);
  }
}

// A download's chain check: the chain judged broken exactly when it is; a
// sound one goes on to open its file, in a folder that does not exist.
void check_chain(int i) {
  const CDirEntry &e = cRio->m_cDirBlock.m_acDirEntry[i];
  char n[CRIO_SIZE_NAME + 1];
  memcpy(n, e.m_szName, CRIO_SIZE_NAME);
  n[CRIO_SIZE_NAME] = 0;
  if (!plain(n) || cRio->FindFile(n) != &e) return;
  char path[CRIO_SIZE_NAME + 16];
  snprintf(path, sizeof path, "c:/absent/%s", n);  // "c:" is the drive only
  FUZZ_CHECK(cRio->RxFile(path, nullptr) == 0);
  FUZZ_CHECK(cRio->m_iIDError ==
             (chain_ok(cRio->m_cDirBlock, e) ? CRIO_ERROR_OPEN : CRIO_ERROR_CORRUPT));
}

// An upload of file `k`, stopped before its first block unless `whole`.
void upload(int k, bool whole) {
  const CDirBlock &d = cRio->m_cDirBlock;
  const CDirHeader &h = d.m_cDirHeader;
  const long bytes = SIZES[k];
  const unsigned blocks =
      static_cast<unsigned>((bytes + CRIO_SIZE_32KBLOCK - 1) / CRIO_SIZE_32KBLOCK);
  const bool claim0 = d.m_auc32KBlockUsed[0] == 0xFF;
  const int count = h.m_usCountEntry;
  const unsigned room = h.m_usCount32KBlockRemaining;
  char path[32];
  snprintf(path, sizeof path, "c:/up%d.mp3", k);

  const bool there = cRio->FindFile(path + 3) != nullptr;
  const int ok = cRio->TxFile(path, whole ? nullptr : stop_at_first);
  const int why = cRio->m_iIDError;
  if (there) {
    FUZZ_CHECK(!ok && why == CRIO_ERROR_OPEN);  // no second entry of a name
  } else if (count >= CRIO_MAX_ENTRY) {
    FUZZ_CHECK(!ok && why == CRIO_ERROR_MAXDIRENTRY);
  } else if (room < blocks + claim0) {
    FUZZ_CHECK(!ok && why == CRIO_ERROR_MEMORY);
  } else if (bytes < 4) {
    FUZZ_CHECK(!ok && why == CRIO_ERROR_READ);
  }
  if (ok || why == CRIO_ERROR_INTERRUPTED) {
    // Claimed: the entry appended, its first block one that was free, never 0.
    FUZZ_CHECK(h.m_usCountEntry == count + 1);
    const CDirEntry &e = d.m_acDirEntry[count];
    FUZZ_CHECK(e.m_lSize == bytes && e.m_usCount32KBlock == blocks &&
               e.m_usSize32KMod == bytes % CRIO_SIZE_32KBLOCK);
    FUZZ_CHECK(strncmp(e.m_szName, path + 3, CRIO_SIZE_NAME) == 0);
    FUZZ_CHECK(e.m_usPos32KBlock != 0 && e.m_usPos32KBlock < CRIO_MAX_32KBLOCK);
    FUZZ_CHECK(e.m_usPos32KBlock < h.m_usCount32KBlockAvailable);  // on the player
    FUZZ_CHECK(before.m_auc32KBlockUsed[e.m_usPos32KBlock] == 0xFF);
    if (claim0) FUZZ_CHECK(d.m_auc32KBlockUsed[0] == 0x00);
  }
  if (ok) {
    // Sent: a sound directory stays sound, and the new chain is one a
    // download can follow, every block of it in use.
    const CDirEntry &e = d.m_acDirEntry[count];
    FUZZ_CHECK(chain_ok(d, e));
    unsigned b = e.m_usPos32KBlock;
    for (unsigned i = 0; i < blocks; i++, b = d.m_ausFAT[b])
      FUZZ_CHECK(d.m_auc32KBlockUsed[b] == 0x00 && b < h.m_usCount32KBlockAvailable);
    FUZZ_CHECK(b == 0);
    if (sound(before)) FUZZ_CHECK(sound(d));
  }
}

// A delete may free an entry's chain when it is `count` distinct file
// blocks from the first that end there (none for an empty file).
bool chain_frees(const CDirBlock &d, const CDirEntry &e) {
  std::vector<bool> seen(CRIO_MAX_32KBLOCK);
  unsigned b = e.m_usPos32KBlock, last = b;
  for (unsigned i = 0; i < e.m_usCount32KBlock; i++) {
    if (b == 0 || b >= CRIO_MAX_32KBLOCK || seen[b]) return false;
    seen[b] = true;
    last = b;
    b = d.m_ausFAT[b];
  }
  return e.m_usCount32KBlock == 0 || d.m_ausFAT[last] == 0;
}

// Deletes the entry at row `i`: the rows behind it move up, its chain is
// free; an entry whose chain loops or runs on is refused, nothing changed.
void delete_row(int i) {
  CDirBlock &d = cRio->m_cDirBlock;
  const int count = valid_entries(d.m_cDirHeader);
  if (i >= count) return;
  before = d;
  char n[CRIO_SIZE_NAME + 1];
  memcpy(n, d.m_acDirEntry[i].m_szName, CRIO_SIZE_NAME);
  n[CRIO_SIZE_NAME] = 0;
  CDirEntry *e = cRio->FindFile(n);
  if (!e) return;
  const long k = e - d.m_acDirEntry;
  if (!chain_frees(d, *e)) {
    FUZZ_CHECK(cRio->DeleteFile(n) == 0 && cRio->m_iIDError == CRIO_ERROR_CORRUPT);
    FUZZ_CHECK(memcmp(&d, &before, sizeof d) == 0);
    return;
  }
  FUZZ_CHECK(cRio->DeleteFile(n) == 1);
  if (sound(before)) FUZZ_CHECK(sound(d));  // the other chains are untouched
  const CDirHeader &h = d.m_cDirHeader, &was = before.m_cDirHeader;
  FUZZ_CHECK(h.m_usCountEntry == was.m_usCountEntry - 1);
  // The counts move the right way, never round past 0 or 65535.
  FUZZ_CHECK(h.m_usCount32KBlockUsed <= was.m_usCount32KBlockUsed);
  FUZZ_CHECK(h.m_usCount32KBlockRemaining >= was.m_usCount32KBlockRemaining);
  for (long j = 0; j < k; j++)
    FUZZ_CHECK(memcmp(&d.m_acDirEntry[j], &before.m_acDirEntry[j], sizeof(CDirEntry)) == 0);
  for (long j = k; j + 1 < count; j++)
    FUZZ_CHECK(memcmp(&d.m_acDirEntry[j], &before.m_acDirEntry[j + 1], sizeof(CDirEntry)) == 0);
  // The first block of a chain freed (an empty file's has none to free).
  unsigned b = before.m_acDirEntry[k].m_usPos32KBlock;
  if (before.m_acDirEntry[k].m_usCount32KBlock > 0)
    FUZZ_CHECK(d.m_auc32KBlockUsed[b] == 0xFF && d.m_ausFAT[b] == 0);
}

// Stores the directory: the pages written are the directory, each with its
// checksum, and they load back.
void store(Harness &hs) {
  hs.sink.n = 0;
  FUZZ_CHECK(cRio->TxDirectory() == 1);
  FUZZ_CHECK(hs.sink.n == PAGES * (CRIO_SIZE_PAGE + END_RECORD));
  static uint8_t stored[CRIO_SIZE_32KBLOCK];
  for (int p = 0; p < PAGES; p++) {
    const uint8_t *page = hs.sink.bytes + p * (CRIO_SIZE_PAGE + END_RECORD);
    memcpy(stored + p * CRIO_SIZE_PAGE, page, CRIO_SIZE_PAGE);
    FUZZ_CHECK(get_le16(page + CRIO_SIZE_PAGE + offsetof(CEnd512ByteBlock, m_usChecksum)) ==
               fuzz_word_sum(page, CRIO_SIZE_PAGE / 2));
  }
  FUZZ_CHECK(memcmp(stored, &cRio->m_cDirBlock, sizeof stored) == 0);
  FUZZ_CHECK(cRio->LoadDirectory(stored) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Harness hs;
  const uint8_t flag = read_dir_input(data, size, block);
  memcpy(fixed, block, sizeof fixed);
  fix_checksums(fixed);
  iobus_detach_all();

  // The load: it passes exactly when both checksums hold, and keeps the bytes.
  const int ok = cRio->LoadDirectory(block);
  FUZZ_CHECK(ok == (memcmp(block, fixed, sizeof block) == 0));
  FUZZ_CHECK(ok || cRio->m_iIDError == CRIO_ERROR_CORRUPT);
  FUZZ_CHECK(memcmp(&cRio->m_cDirBlock, block, sizeof block) == 0);

  list_and_find();
  const int n = valid_entries(cRio->m_cDirBlock.m_cDirHeader);
  for (int k = 0; k < 3 && n > 0; k++) check_chain(((flag >> 2) + k * 5) % n);

  // The capacity check and claim, each size on the directory as loaded.
  loaded = cRio->m_cDirBlock;
  for (int k = 0; k + 1 < N_SIZES; k++) {
    cRio->m_cDirBlock = loaded;
    before = loaded;
    upload(k, false);
  }
  cRio->m_cDirBlock = loaded;
  before = loaded;
  iobus_attach(BASE, 3, &hs.sink);
  if ((flag & 3) == 3) upload(N_SIZES - 1, true);

  if (n > 0) {
    delete_row((flag >> 2) % n);
    delete_row(((flag >> 2) + 13) % n);
  }
  char absent[] = "NOT-ON-THE-PLAYER";
  if (!cRio->FindFile(absent)) FUZZ_CHECK(cRio->DeleteFile(absent) == 0);

  if ((flag & 3) == 3) store(hs);
  iobus_detach_all();
  return 0;
}
