// Salvage against the emulated player: the files come back from their end
// records alone, broken chains and foreign blocks are left out and counted,
// and nothing is written.
#include "devicelink/salvage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devicelink/progress.h"
#include "emulator/player.h"
#include "platform/test_support.h"

namespace {

int g_progress = 0;
void count_progress(int, int) {
  g_progress++;
}

class SalvageTest : public ::testing::Test {
 protected:
  SalvageTest() {
    IODELAY_1 = 0;
    IODELAY_2 = 0;
    DetachedBus::only(0x378, &player);
    rio.Set(0x378);
    EXPECT_EQ(1, rio.RxDirectory());
    g_progress = 0;
    set_progress_hook(count_progress);
  }
  ~SalvageTest() override { set_progress_hook(nullptr); }
  // Uploads `bytes` as `name` and stores the directory.
  void upload(const std::string &name, const std::vector<uint8_t> &bytes) {
    drive.put(name, bytes);
    std::string p = "c:/" + name;
    ASSERT_EQ(1, rio.TxFile(p.data(), nullptr)) << last_error;
    ASSERT_EQ(1, rio.TxDirectory()) << last_error;
  }
  // Block 0 erased, as a cut at the start of its rewrite leaves it.
  void lose_directory() {
    for (uint32_t n = 0; n < 64; n++) memset(player.page(n), 0xFF, EmulatedPlayer::PAGE_BYTES);
  }
  // The file's bytes as salvage gives them back: whole blocks, the upload's padding of zeros.
  static std::vector<uint8_t> whole_blocks(std::vector<uint8_t> v) {
    v.resize((v.size() + 32767) / 32768 * 32768, 0);
    return v;
  }

  ScopedHeadless screen;
  ScopedFakeClock clock;
  DetachedBus bus;
  TempDrive drive;
  EmulatedPlayer player{0x378};
  CRio rio;
  SalvageResult r;
};

TEST_F(SalvageTest, FilesComeBackFromTheirEndRecordsWithoutAWrite) {
  const std::vector<uint8_t> a = content(40000, 1), b = content(32768, 2), c = content(100, 3);
  upload("A.MP3", a);  // blocks 1-2
  upload("B.MP3", b);  // block 3
  upload("C.MP3", c);  // block 4
  char name[] = "B.MP3";
  ASSERT_EQ(1, rio.DeleteFile(name));
  ASSERT_EQ(1, rio.TxDirectory());
  upload("D.MP3", content(3 * 32768, 4));  // blocks 3, 5, 6
  lose_directory();
  player.reset_counters();
  g_progress = 0;
  ASSERT_EQ(1, salvage_scan(rio, nullptr, &r)) << last_error;
  EXPECT_EQ(0, player.erases() + player.programs());
  EXPECT_EQ(SALVAGE_BLOCKS, g_progress);
  EXPECT_EQ(3, r.files);
  EXPECT_EQ(0, r.unplaced);
  EXPECT_EQ(0, r.foreign);

  // Stored, the new directory lists them by first block, and they read back.
  rio.m_cDirBlock = r.dir;
  ASSERT_EQ(1, rio.TxDirectory());
  ASSERT_EQ(1, rio.RxDirectory());
  const CDirBlock &d = rio.m_cDirBlock;
  EXPECT_STREQ("RECOVERED-01.mp3", d.m_acDirEntry[0].m_szName);
  EXPECT_STREQ("RECOVERED-03.mp3", d.m_acDirEntry[2].m_szName);
  EXPECT_EQ(1, d.m_acDirEntry[0].m_usPos32KBlock);
  EXPECT_EQ(3, d.m_acDirEntry[1].m_usPos32KBlock);
  EXPECT_EQ(4, d.m_acDirEntry[2].m_usPos32KBlock);
  EXPECT_EQ(7, d.m_cDirHeader.m_usCount32KBlockUsed);  // 6 file blocks and the directory
  EXPECT_EQ(1024 - 7, d.m_cDirHeader.m_usCount32KBlockRemaining);
  EXPECT_EQ(c[0], d.m_acDirEntry[2].m_aucProperty[3]);
  const std::vector<uint8_t> want[] = {whole_blocks(a), whole_blocks(content(3 * 32768, 4)),
                                       whole_blocks(c)};
  for (int i = 0; i < 3; i++) {
    std::string p = std::string("c:/") + d.m_acDirEntry[i].m_szName;
    ASSERT_EQ(1, rio.RxFile(p.data(), nullptr)) << last_error;
    EXPECT_EQ(want[i], drive.get(d.m_acDirEntry[i].m_szName)) << i;
  }
}

TEST_F(SalvageTest, ChainsThatDoNotEndCleanlyAndForeignBlocksAreLeftOut) {
  upload("A.MP3", content(3 * 32768, 1));  // blocks 1, 2, 3
  upload("B.MP3", content(2 * 32768, 2));  // blocks 4, 5
  upload("C.MP3", content(5000, 3));       // block 6
  upload("D.MP3", content(2 * 32768, 4));  // blocks 7, 8
  lose_directory();
  // A's middle block answers for another file: A does not end cleanly.
  // B's last block is gone (erased). Block 9 holds data of another kind.
  for (int pg = 0; pg < 64; pg++) {
    uint8_t *rec = player.page(2 * 64 + pg) + 512;
    rec[0x6] = 0;  // prev 4 x 16384 = 0x10000 instead of 1 x 16384
    rec[0x7] = 0;
    rec[0x8] = 1;
    rec[0xE] = 0;  // (prev x 256) mod 65536 = 0x400
    rec[0xF] = 4;
  }
  for (int pg = 0; pg < 64; pg++)
    memset(player.page(5 * 64 + pg), 0xFF, EmulatedPlayer::PAGE_BYTES);
  std::vector<uint8_t> other = content(32768, 9);
  for (int pg = 0; pg < 64; pg++) {
    memcpy(player.page(9 * 64 + pg), other.data() + pg * 512, 512);
    memset(player.page(9 * 64 + pg) + 512, 0x5A, 16);
  }
  ASSERT_EQ(1, salvage_scan(rio, nullptr, &r)) << last_error;
  EXPECT_EQ(2, r.files);  // C and D
  EXPECT_EQ(6, r.dir.m_acDirEntry[0].m_usPos32KBlock);
  EXPECT_EQ(7, r.dir.m_acDirEntry[1].m_usPos32KBlock);
  EXPECT_EQ(2, r.dir.m_acDirEntry[1].m_usCount32KBlock);
  // A's three blocks and B's first one are in no file; block 9 is foreign.
  EXPECT_EQ(4, r.unplaced);
  EXPECT_EQ(1, r.foreign);
}

TEST_F(SalvageTest, ALoopIsNoFile) {
  upload("A.MP3", content(2 * 32768, 1));  // blocks 1, 2
  lose_directory();
  // Block 2's pages name block 1 as next as well as previous: round in a circle.
  // Rewritten whole, with matching checksums, by the link itself.
  std::vector<uint8_t> data = content(32768, 1);
  ASSERT_EQ(1, rio.Tx32KBlock(data.data(), 2, 1, 1));
  ASSERT_EQ(1, salvage_scan(rio, nullptr, &r)) << last_error;
  EXPECT_EQ(0, r.files);
  EXPECT_EQ(2, r.unplaced);
  EXPECT_EQ(0, r.foreign);
}

}  // namespace
