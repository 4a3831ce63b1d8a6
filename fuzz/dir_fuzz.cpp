// Fuzzes the device link with arbitrary directory blocks on the player.
//
// Input: one flag byte, then the directory block (zero-padded or cut to 32768
// bytes). Flag bit 0: fix both checksums so that the load passes; otherwise
// they are kept as given (most inputs then fail the load, and the link goes on
// with the bytes received, as the file manager may). Bit 1: also upload a
// small file into whatever the block says is free. Bits 2-7 pick the entries
// downloaded and deleted.
//
// The block is put into block 0 of an emulated player as the link stores it
// (each page with its end record), then the link loads it, lists it as the
// device panel does, downloads and deletes a few entries, and stores the
// directory again, which must then load back unchanged. A stored directory
// that does not load back, a crash, a hang or an access out of range is a
// fault. All time is fake: no input waits for real time.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "devicelink/byteorder.h"
#include "devicelink/crio.h"
#include "emulator/player.h"
#include "fuzz/dir_input.h"
#include "platform/dos.h"
#include "platform/iobus.h"
#include "platform/test_support.h"

namespace {

constexpr uint16_t BASE = 0x378;
constexpr int MAX_BLOCKS_PER_DOWNLOAD = 2;

// A temporary C: drive holding the file to upload and a folder for downloads,
// removed at exit.
struct Harness {
  ScopedHeadless screen;
  ScopedFakeClock clock;
  TempDrive drive;

  Harness() { drive.put("UP.MP3", content(40000, 1)); }
};

// Stops a download after a few blocks: an entry may claim thousands.
int few_blocks(int i, int) {
  return i < MAX_BLOCKS_PER_DOWNLOAD;
}

// Block 0 as the link stores it: each page's end record all 0 but its checksum.
void put_block0(EmulatedPlayer &p, const uint8_t *b) {
  for (uint32_t n = 0; n < CRIO_SIZE_32KBLOCK / CRIO_SIZE_PAGE; n++) {
    uint8_t *pg = p.page(n);
    if (!pg) abort();
    memcpy(pg, b + n * CRIO_SIZE_PAGE, CRIO_SIZE_PAGE);
    memset(pg + CRIO_SIZE_PAGE, 0, 16);
    put_le16(pg + CRIO_SIZE_PAGE + offsetof(CEnd512ByteBlock, m_usChecksum),
             negated_word_sum(pg, CRIO_SIZE_PAGE / 2));
  }
}

// A stored name as the device panel shows it: at most 99 characters.
void copy_name(char *out, const char *field) {
  size_t len = strnlen(field, CRIO_SIZE_NAME);
  if (len >= CRIO_SIZE_NAME) len = CRIO_SIZE_NAME - 1;
  memcpy(out, field, len);
  out[len] = 0;
}

CRio rio;  // one link object for the whole run, as in the program
uint8_t block[CRIO_SIZE_32KBLOCK];
uint8_t stored[CRIO_SIZE_32KBLOCK];
char names[CRIO_MAX_ENTRY][CRIO_SIZE_NAME];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Harness harness;
  const uint8_t flag = read_dir_input(data, size, block);

  EmulatedPlayer player(BASE);
  iobus_detach_all();
  iobus_attach(BASE, 3, &player);
  put_block0(player, block);
  rio.Set(BASE);
  IODELAY_1 = 0;
  IODELAY_2 = 0;

  const int loaded = rio.RxDirectory();
  if ((flag & 1) && !loaded) abort();  // a block with sound checksums must load
  if (memcmp(&rio.m_cDirBlock, block, sizeof block) != 0) abort();  // received as stored

  // The device panel's listing.
  const int n = valid_entries(rio.m_cDirBlock.m_cDirHeader);
  uint64_t bytes = 0;
  for (int i = 0; i < n; i++) {
    const CDirEntry &e = rio.m_cDirBlock.m_acDirEntry[i];
    copy_name(names[i], e.m_szName);
    bytes += static_cast<uint32_t>(e.m_lSize);
    bytes += e.m_usCount32KBlock;
  }
  (void)bytes;

  // A few downloads and deletions, picked by the flag byte. Downloads go to
  // their own folder, which a name such as "" or ".." could remove.
  std::error_code ec;
  std::filesystem::create_directories(harness.drive.host("dl"), ec);
  if (n > 0) {
    for (int k = 0; k < 2; k++) {
      const int i = ((flag >> 2) + k * 7) % n;
      char path[CRIO_SIZE_NAME + 16];
      snprintf(path, sizeof path, "c:/dl/%s", names[i]);
      rio.RxFile(path, few_blocks);
      dos::remove(path);  // a partial download too
    }
    for (int k = 0; k < 2; k++) {
      const int i = ((flag >> 2) + k * 13) % n;
      rio.DeleteFile(names[i]);
    }
  }
  char absent[] = "NOT-ON-THE-PLAYER";
  rio.DeleteFile(absent);
  if (flag & 2) {
    char up[] = "c:/UP.MP3";
    if (!rio.TxFile(up, nullptr)) rio.RxDirectory();  // as the copy command reloads
  }

  // What is stored loads back unchanged.
  if (rio.TxDirectory()) {
    memcpy(stored, &rio.m_cDirBlock, sizeof stored);
    if (!rio.RxDirectory()) abort();
    if (memcmp(&rio.m_cDirBlock, stored, sizeof stored) != 0) abort();
  }
  iobus_detach_all();
  return 0;
}
