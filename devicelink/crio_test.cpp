// The directory block: checksums, lookups, error texts, load and store.
#include <cstring>
#include <string>
#include <vector>

#include "devicelink/dircheck.h"
#include "devicelink/link_testutil.h"

namespace {

using DirTest = LinkTest;

std::vector<uint8_t> image(const CRio &r) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&r.m_cDirBlock);
  return std::vector<uint8_t>(p, p + sizeof r.m_cDirBlock);
}

uint16_t header_word_sum(const std::vector<uint8_t> &b) {
  uint16_t s = 0;
  for (int i = 0; i < 512; i += 2) s = static_cast<uint16_t>(s + (b[i] | (b[i + 1] << 8)));
  return s;
}

TEST_F(DirTest, InitializedBlock) {
  rio->m_cDirBlock.m_cDirHeader.m_usCountEntry = 9;
  EXPECT_EQ(1, rio->Initialize());
  const CDirHeader &h = rio->m_cDirBlock.m_cDirHeader;
  EXPECT_EQ(0, h.m_usCountEntry);
  EXPECT_EQ(1024, h.m_usCount32KBlockAvailable);
  EXPECT_EQ(0, h.m_usCount32KBlockUsed);
  EXPECT_EQ(1024, h.m_usCount32KBlockRemaining);
  EXPECT_EQ(0x1000, rio->CalculateChecksum2());
  EXPECT_EQ(0u, rio->FindFirstFree32KBlock());
  std::memset(rio->m_cDirBlock.m_auc32KBlockUsed, 0x00, 8192);
  EXPECT_EQ(0xFFFFu, rio->FindFirstFree32KBlock());
  rio->m_cDirBlock.m_auc32KBlockUsed[8191] = 0xFF;
  EXPECT_EQ(0xFFFFu, rio->FindFirstFree32KBlock()) << "beyond the 1024 blocks declared";
  rio->m_cDirBlock.m_cDirHeader.m_usCount32KBlockAvailable = 8192;
  EXPECT_EQ(8191u, rio->FindFirstFree32KBlock());
  EXPECT_TRUE(port.log.empty());
}

TEST_F(DirTest, HeaderChecksumMakesTheHeaderSumToZero) {
  CDirHeader &h = rio->m_cDirBlock.m_cDirHeader;
  h.m_lTimeLastUpdate = 900000000;
  h.m_usChecksum2 = rio->CalculateChecksum2();
  h.m_usChecksum1 = 0x5555;  // whatever stands there before is cancelled out
  h.m_usChecksum1 = rio->CalculateChecksum1();
  EXPECT_EQ(0xC95C, h.m_usChecksum1);
  EXPECT_EQ(0, header_word_sum(image(*rio)));
  EXPECT_EQ(0xC95C, rio->CalculateChecksum1());  // stable once stored
}

TEST_F(DirTest, FindFileIsExactAndBoundedBySixtyEntries) {
  CDirBlock &d = rio->m_cDirBlock;
  d.m_cDirHeader.m_usCountEntry = 2;
  std::strcpy(d.m_acDirEntry[0].m_szName, "SONG.MP3");
  std::strcpy(d.m_acDirEntry[1].m_szName, "Other.mp3");
  std::strcpy(d.m_acDirEntry[2].m_szName, "LATE.MP3");
  char a[] = "SONG.MP3", b[] = "song.mp3", c[] = "Other.mp3", late[] = "LATE.MP3";
  EXPECT_EQ(&d.m_acDirEntry[0], rio->FindFile(a));
  EXPECT_EQ(nullptr, rio->FindFile(b));
  EXPECT_EQ(&d.m_acDirEntry[1], rio->FindFile(c));
  EXPECT_EQ(nullptr, rio->FindFile(late));  // beyond the count

  // A loaded header may claim more than 60 entries: "entry 60" would lie in
  // the usage table, and must never be looked at.
  d.m_cDirHeader.m_usCountEntry = 61;
  std::memcpy(d.m_auc32KBlockUsed + 28, "GHOST", 6);
  char ghost[] = "GHOST";
  EXPECT_EQ(nullptr, rio->FindFile(ghost));

  // An unterminated stored name is its 100 bytes: those match, no more, no fewer.
  d.m_cDirHeader.m_usCountEntry = 2;
  std::memset(d.m_acDirEntry[0].m_szName, 'x', 100);
  for (size_t n : {99, 100, 101, 120}) {
    std::string name(n, 'x');
    EXPECT_EQ(n == 100 ? &d.m_acDirEntry[0] : nullptr, rio->FindFile(name.data())) << n;
  }
}

TEST_F(DirTest, LogErrorFillsBothTextsAndTheCode) {
  rio->LogError(CRIO_ERROR_FILENOTFOUND, "file '%s' not present on device", "A.MP3");
  EXPECT_STREQ("file 'A.MP3' not present on device", rio->m_szError);
  EXPECT_STREQ("file 'A.MP3' not present on device", last_error);
  EXPECT_EQ(CRIO_ERROR_FILENOTFOUND, rio->m_iIDError);
}

TEST_F(DirTest, LogErrorShortensAnEmbeddedPathKeepingItsTail) {
  std::string path = "c:/" + std::string(200, 'd') + "/last.mp3";
  rio->LogError(CRIO_ERROR_OPEN, "unable to open '%s' for read", path.c_str());
  std::string t = last_error;
  EXPECT_EQ(127u, t.size());
  EXPECT_EQ(0u, t.find("unable to open '..."));
  EXPECT_EQ(t.size() - 22, t.find("ddd/last.mp3' for read"));

  // Arguments after the path keep their place.
  rio->LogError(CRIO_ERROR_OPEN, "name of '%s' too long for the device (%d characters at most)",
                path.c_str(), 99);
  t = last_error;
  EXPECT_EQ(127u, t.size());
  EXPECT_NE(std::string::npos,
            t.find("/last.mp3' too long for the device (99 characters at most)"));

  // A text that fits is left alone; a format the shortening does not know is cut plainly.
  rio->LogError(CRIO_ERROR_OPEN, "%ld %s", 5L, path.c_str());
  EXPECT_EQ(127u, std::strlen(last_error));
  EXPECT_EQ(0, std::strncmp(last_error, "5 c:/ddd", 8));
}

// The in-memory directory as a store at time `t` stamps it: what the player
// hands back when the store is read back.
std::vector<uint8_t> as_stored(CRio &r, int32_t t) {
  r.m_cDirBlock.m_cDirHeader.m_lTimeLastUpdate = t;
  r.m_cDirBlock.m_cDirHeader.m_usChecksum2 = r.CalculateChecksum2();
  r.m_cDirBlock.m_cDirHeader.m_usChecksum1 = r.CalculateChecksum1();
  return image(r);
}

// The status reads of one block write on a port always ready.
long write_reads(CRio &r, RecordingPort &port) {
  std::vector<uint8_t> scratch(CRIO_SIZE_32KBLOCK);
  EXPECT_EQ(1, r.Tx32KBlock(scratch.data(), 0, 0, 0));
  long n = port.status_reads();
  port.clear();
  return n;
}

TEST_F(DirTest, StoreStampsChecksumsAndWritesBlockZero) {
  clock.set_wall(900000000);
  serve_stores(port, {as_stored(*rio, 900000000)}, write_reads(*rio, port));
  ASSERT_EQ(1, rio->TxDirectory());
  const CDirHeader &h = rio->m_cDirBlock.m_cDirHeader;
  EXPECT_EQ(900000000, +h.m_lTimeLastUpdate);
  EXPECT_EQ(0x1000, h.m_usChecksum2);
  EXPECT_EQ(0xC95C, h.m_usChecksum1);

  std::vector<uint8_t> img = image(*rio);
  auto b = bursts(port);
  ASSERT_EQ(64u, b.size());
  for (int p = 0; p < 64; p++) {
    ASSERT_TRUE(std::equal(b[p].begin(), b[p].begin() + 512, img.begin() + p * 512)) << p;
    // Neighbours 0 and 0: every end-record byte but the checksum is 0.
    for (int k = 0; k < 16; k++)
      if (k != 12 && k != 13) {
        EXPECT_EQ(0, b[p][512 + k]) << p << " " << k;
      }
  }
  // Written, then read back before the store counts as done.
  auto cmds = page_commands(port);
  ASSERT_EQ(132u, cmds.size());
  for (int p = 0; p < 64; p++) {
    EXPECT_EQ(static_cast<unsigned>(p), cmds[4 + p].page);
    EXPECT_EQ(0x00, cmds[68 + p].cmd);
    EXPECT_EQ(static_cast<unsigned>(p), cmds[68 + p].page);
  }
  // Ends with the closing sequence.
  auto w = port.writes();
  std::vector<std::pair<int, uint8_t>> tail(w.end() - 7, w.end());
  EXPECT_EQ((std::vector<std::pair<int, uint8_t>>{
                {0, 0xAD}, {2, 0x0C}, {2, 0x04}, {0, 0xFF}, {2, 0x00}, {2, 0x04}, {0, 0x00}}),
            tail);
}

TEST_F(DirTest, StoringTwiceASecondApartDiffers) {
  clock.set_wall(900000000);
  std::vector<uint8_t> first = as_stored(*rio, 900000000);
  serve_stores(port, {first, as_stored(*rio, 900000001)}, write_reads(*rio, port));
  ASSERT_EQ(1, rio->TxDirectory());
  uint16_t c1 = rio->m_cDirBlock.m_cDirHeader.m_usChecksum1;
  clock.set_wall(900000001);
  ASSERT_EQ(1, rio->TxDirectory());
  EXPECT_NE(c1, rio->m_cDirBlock.m_cDirHeader.m_usChecksum1);
  EXPECT_EQ(900000001, +rio->m_cDirBlock.m_cDirHeader.m_lTimeLastUpdate);
}

TEST_F(DirTest, StoreFailureHasNoClosingSequence) {
  port.status_default = 0x00;
  EXPECT_EQ(0, rio->TxDirectory());
  EXPECT_STREQ("too many retries for tx block", last_error);
  // The last thing sent is the third attempt's first erase command, not the closing sequence.
  auto c = decode_cycles(port);
  EXPECT_EQ(Cycle::VALUE, c.back().kind);
  EXPECT_EQ(0xD0, c.back().value);
}

// A stored directory, as the player would hand it back.
std::vector<uint8_t> stored_directory(CRio &r) {
  r.m_cDirBlock.m_cDirHeader.m_lTimeLastUpdate = 900000000;
  r.m_cDirBlock.m_cDirHeader.m_usCountEntry = 1;
  std::strcpy(r.m_cDirBlock.m_acDirEntry[0].m_szName, "KEPT.MP3");
  r.m_cDirBlock.m_cDirHeader.m_usChecksum2 = r.CalculateChecksum2();
  r.m_cDirBlock.m_cDirHeader.m_usChecksum1 = r.CalculateChecksum1();
  return image(r);
}

TEST_F(DirTest, LoadAcceptsAStoredDirectoryAndClosesTheSession) {
  std::vector<uint8_t> blk = stored_directory(*rio);
  rio->Initialize();
  serve_blocks(port, {blk});
  ASSERT_EQ(1, rio->RxDirectory());
  EXPECT_EQ(blk, image(*rio));
  EXPECT_EQ(1, rio->m_iDirSound);
  auto w = port.writes();
  EXPECT_EQ(0, w.back().first);
  EXPECT_EQ(0x00, w.back().second);
  EXPECT_EQ(64u, page_commands(port).size());
}

class CorruptLoadTest : public LinkTest, public ::testing::WithParamInterface<int> {};

// The load and every other reader of a directory (a kept copy) decide by one
// checksum rule, dir_checksums_match.
TEST_P(CorruptLoadTest, OneChangedByteFailsTheLoadAfterTheClosingSequence) {
  std::vector<uint8_t> blk = stored_directory(*rio);
  EXPECT_EQ(1, dir_checksums_match(rio->m_cDirBlock));
  blk[GetParam()] ^= 0x01;
  std::memcpy(&rio->m_cDirBlock, blk.data(), blk.size());
  EXPECT_EQ(0, dir_checksums_match(rio->m_cDirBlock));
  rio->Initialize();
  rio->m_iDirSound = 1;
  serve_blocks(port, {blk});
  EXPECT_EQ(0, rio->RxDirectory());
  EXPECT_EQ(0, rio->m_iDirSound);
  EXPECT_STREQ("invalid directory checksum, initialization recommended", last_error);
  EXPECT_EQ(CRIO_ERROR_CORRUPT, rio->m_iIDError);
  EXPECT_EQ(blk, image(*rio));  // the bytes received stay
  auto w = port.writes();
  std::vector<std::pair<int, uint8_t>> tail(w.end() - 7, w.end());
  EXPECT_EQ((std::vector<std::pair<int, uint8_t>>{
                {0, 0xAD}, {2, 0x0C}, {2, 0x04}, {0, 0xFF}, {2, 0x00}, {2, 0x04}, {0, 0x00}}),
            tail);
}

// Header fields, both checksums, reserved bytes, an entry, the usage and chain tables.
INSTANTIATE_TEST_SUITE_P(Offsets, CorruptLoadTest,
                         ::testing::Values(0x0000, 0x000B, 0x000E, 0x0011, 0x01FF, 0x0200, 0x021C,
                                           0x2000, 0x3FFF, 0x4000, 0x7FFF));

// Checksums that hold over a broken chain: the load succeeds (the names and
// sizes still list) and its verdict says the chains are not sound.
TEST_F(DirTest, LoadKeepsTheChainVerdict) {
  CDirEntry &e = rio->m_cDirBlock.m_acDirEntry[0];
  stored_directory(*rio);
  e.m_usPos32KBlock = 5;  // marked free: the chain is broken
  e.m_usCount32KBlock = 1;
  e.m_lSize = 10;
  e.m_usSize32KMod = 10;
  CDirHeader &h = rio->m_cDirBlock.m_cDirHeader;
  h.m_usChecksum2 = rio->CalculateChecksum2();
  h.m_usChecksum1 = rio->CalculateChecksum1();
  std::vector<uint8_t> broken = image(*rio);
  rio->m_cDirBlock.m_auc32KBlockUsed[5] = 0x00;
  h.m_usChecksum2 = rio->CalculateChecksum2();
  h.m_usChecksum1 = rio->CalculateChecksum1();
  std::vector<uint8_t> sound = image(*rio);

  EXPECT_EQ(1, rio->LoadDirectory(broken.data()));
  EXPECT_EQ(0, rio->m_iDirSound);
  EXPECT_EQ(1, rio->LoadDirectory(sound.data()));
  EXPECT_EQ(1, rio->m_iDirSound);
}

TEST_F(DirTest, LoadFailureKeepsThePreviousBlock) {
  std::vector<uint8_t> before = image(*rio);
  port.status_default = 0x00;
  EXPECT_EQ(0, rio->RxDirectory());
  EXPECT_STREQ("too many retries for rx block", last_error);
  EXPECT_EQ(before, image(*rio));
  // The last thing sent is the third attempt's first page address, not the closing sequence.
  auto c = decode_cycles(port);
  EXPECT_EQ(Cycle::VALUE, c.back().kind);
  EXPECT_EQ(0x00, c.back().value);
}

}  // namespace
