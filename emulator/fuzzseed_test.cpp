// Seeds for the directory fuzzer (fuzz/dir_fuzz.cpp): directory blocks as the
// link stores them, each preceded by the fuzzer's flag byte. Every test run
// builds them and checks that each loads (or fails to load) as its name says;
// with ZUNA_WRITE_CORPUS set they are also written to fuzz/corpus/dir/.
//
// The fuzzer pads its input with zero bytes to a whole block, so a seed is
// stored without its trailing zeros (most of the chain table).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devicelink/byteorder.h"
#include "devicelink/crio.h"
#include "emulator/player.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "platform/iobus.h"
#include "platform/test_support.h"

namespace {

constexpr uint8_t FLAG_KEEP_CHECKSUMS = 0x00;
constexpr uint8_t FLAG_FIX_CHECKSUMS = 0x01;
constexpr uint8_t FLAG_UPLOAD = 0x02;

struct Seed {
  std::string name;
  uint8_t flag;
  std::vector<uint8_t> block;  // 32768 bytes
  bool loads;                  // as given (the fuzzer's fix of the checksums aside)
};

class FuzzSeedTest : public ::testing::Test {
 protected:
  FuzzSeedTest() {
    player.format();  // stamped with the fake time, so the seeds come out the same each run
    iobus_attach(0x378, 3, &player);
    IODELAY_1 = 0;
    IODELAY_2 = 0;
    rio.Set(0x378);
  }

  void upload(const char *name, size_t size) {
    drive.put(name, content(size, static_cast<uint32_t>(size)));
    std::string path = std::string("c:/") + name;
    ASSERT_EQ(1, rio.TxFile(path.data(), nullptr)) << last_error;
    ASSERT_EQ(1, rio.TxDirectory()) << last_error;
  }
  std::vector<uint8_t> dir() const {
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&rio.m_cDirBlock);
    return std::vector<uint8_t>(b, b + CRIO_SIZE_32KBLOCK);
  }
  // 1 when `block` in block 0 of a fresh player loads through the link.
  int loads(const std::vector<uint8_t> &block) {
    EmulatedPlayer p(0x378);
    for (uint32_t n = 0; n < 64; n++) {
      uint8_t *pg = p.page(n);
      memcpy(pg, block.data() + n * 512, 512);
      memset(pg + 512, 0, 16);
      put_le16(pg + 512 + offsetof(CEnd512ByteBlock, m_usChecksum), negated_word_sum(pg, 256));
    }
    DetachedBus::only(0x378, &p);
    CRio r;
    r.Set(0x378);
    int ok = r.RxDirectory();
    DetachedBus::only(0x378, &player);
    return ok;
  }

  ScopedHeadless screen;
  ScopedFakeClock clock;
  DetachedBus bus;
  TempDrive drive;
  EmulatedPlayer player{0x378};
  CRio rio;
};

TEST_F(FuzzSeedTest, SeedsLoadAsNamed) {
  std::vector<Seed> seeds;
  ASSERT_EQ(1, rio.RxDirectory()) << last_error;
  seeds.push_back({"empty", FLAG_KEEP_CHECKSUMS, dir(), true});

  upload("SONG1.MP3", 40000);
  upload("SONG TWO.MP3", 65536);
  upload("3.MP3", 4);
  seeds.push_back({"three-files", FLAG_KEEP_CHECKSUMS, dir(), true});
  seeds.push_back({"three-files-upload", FLAG_UPLOAD, dir(), true});

  std::vector<uint8_t> broken = dir();
  broken[sizeof(CDirHeader) + 0x1C] ^= 0x20;  // a letter of the first name
  seeds.push_back({"broken-checksum", FLAG_KEEP_CHECKSUMS, broken, false});

  // Damage the checksums cannot see once fixed: a count past the table, a
  // chain that runs in a circle, a name without its terminator, a first block
  // beyond the tables.
  std::vector<uint8_t> bad = dir();
  CDirBlock *d = reinterpret_cast<CDirBlock *>(bad.data());
  d->m_cDirHeader.m_usCountEntry = 61;
  d->m_ausFAT[2] = 1;
  memset(d->m_acDirEntry[1].m_szName, 'X', CRIO_SIZE_NAME);
  d->m_acDirEntry[2].m_usPos32KBlock = 0xFFFF;
  d->m_acDirEntry[2].m_usCount32KBlock = 0xFFFF;
  seeds.push_back({"damaged-fixed", FLAG_FIX_CHECKSUMS | FLAG_UPLOAD | 0x04, bad, false});

  for (const Seed &s : seeds) EXPECT_EQ(s.loads ? 1 : 0, loads(s.block)) << s.name;

  const char *write = getenv("ZUNA_WRITE_CORPUS");
  if (!write || !*write) return;
  const std::string dir_out = std::string(ZUNA_SOURCE_DIR) + "/fuzz/corpus/dir";
  std::filesystem::create_directories(dir_out);
  for (const Seed &s : seeds) {
    size_t len = s.block.size();
    while (len > 0 && s.block[len - 1] == 0) len--;
    std::ofstream f(dir_out + "/" + s.name + ".dir", std::ios::binary);
    f.put(static_cast<char>(s.flag));
    f.write(reinterpret_cast<const char *>(s.block.data()), static_cast<std::streamsize>(len));
    ASSERT_TRUE(f.good()) << s.name;
  }
}

}  // namespace
