// The device link against the emulated player: files go to the player and
// come back byte for byte, through faults, retries and a full player.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "devicelink/crio.h"
#include "emulator/player.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "platform/iobus.h"
#include "platform/test_support.h"

namespace {

class LinkEmuTest : public ::testing::Test {
 protected:
  LinkEmuTest() {
    drive.mkdir("up");
    drive.mkdir("down");
    IODELAY_1 = 0;
    IODELAY_2 = 0;
    plug_in();
  }

  // A player on 0x378 (its flash in `image` when given) and a link that has read its directory.
  void plug_in(const std::string &image = "") {
    iobus_detach_all();
    player = std::make_unique<EmulatedPlayer>(0x378);
    if (!image.empty()) {
      char why[128];
      ASSERT_EQ(1, player->open_image(image.c_str(), why, sizeof why)) << why;
    }
    DetachedBus::only(0x378, player.get());
    rio = std::make_unique<CRio>();
    rio->Set(0x378);
    ASSERT_EQ(1, rio->RxDirectory()) << last_error;
  }

  void put(const std::string &name, const std::vector<uint8_t> &bytes) {
    drive.put("up/" + name, bytes);
  }
  std::vector<uint8_t> got(const std::string &name) { return drive.get("down/" + name); }
  // Upload and store the directory, as the session does.
  int upload(const std::string &name) {
    std::string p = "c:/up/" + name;
    return rio->TxFile(p.data(), nullptr) && rio->TxDirectory();
  }
  int download(const std::string &name) {
    std::string p = "c:/down/" + name;
    return rio->RxFile(p.data(), nullptr);
  }
  // A second link that knows only what the player stores.
  void reload() {
    rio = std::make_unique<CRio>();
    rio->Set(0x378);
    ASSERT_EQ(1, rio->RxDirectory()) << last_error;
  }

  ScopedHeadless screen;
  ScopedFakeClock clock;
  DetachedBus bus;
  TempDrive drive;
  std::unique_ptr<EmulatedPlayer> player;
  std::unique_ptr<CRio> rio;
};

TEST_F(LinkEmuTest, FilesRoundTripByteForByte) {
  const size_t sizes[] = {4, 32767, 32768, 32769, 65536, 1048577, 5, 100003, 262144 + 777};
  int seed = 1;
  for (size_t n : sizes) {
    std::string name = "f" + std::to_string(n) + ".mp3";
    put(name, content(n, seed++));
    ASSERT_EQ(1, upload(name)) << n << ": " << last_error;
  }
  reload();
  EXPECT_EQ(9, rio->m_cDirBlock.m_cDirHeader.m_usCountEntry);
  seed = 1;
  for (size_t n : sizes) {
    std::string name = "f" + std::to_string(n) + ".mp3";
    ASSERT_EQ(1, download(name)) << n << ": " << last_error;
    EXPECT_EQ(content(n, seed++), got(name)) << n;
  }
  EXPECT_EQ(0, player->strict_violations());
}

TEST_F(LinkEmuTest, PlayerFilledToItsLastBlock) {
  // A file holding blocks 1..1019, put into the directory by hand.
  CDirBlock &d = rio->m_cDirBlock;
  CDirEntry &e = d.m_acDirEntry[0];
  std::memset(&e, 0, sizeof e);
  std::strcpy(e.m_szName, "FILLER");
  e.m_usPos32KBlock = 1;
  e.m_usCount32KBlock = 1019;
  e.m_lSize = 1019 * 32768;
  d.m_auc32KBlockUsed[0] = 0x00;
  for (int b = 1; b <= 1019; b++) {
    d.m_auc32KBlockUsed[b] = 0x00;
    d.m_ausFAT[b] = static_cast<uint16_t>(b < 1019 ? b + 1 : 0);
  }
  d.m_cDirHeader.m_usCountEntry = 1;
  d.m_cDirHeader.m_usCount32KBlockUsed = 1020;
  d.m_cDirHeader.m_usCount32KBlockRemaining = 4;
  ASSERT_EQ(1, rio->TxDirectory());

  std::vector<uint8_t> last = content(4 * 32768, 42);
  put("LAST.MP3", last);
  ASSERT_EQ(1, upload("LAST.MP3")) << last_error;
  EXPECT_EQ(0, rio->m_cDirBlock.m_cDirHeader.m_usCount32KBlockRemaining);
  EXPECT_EQ(1020, rio->m_cDirBlock.m_acDirEntry[1].m_usPos32KBlock);
  EXPECT_EQ(0, rio->m_cDirBlock.m_ausFAT[1023]);
  // Block 1023 is the last erase unit of the last chip.
  EXPECT_EQ(0, std::memcmp(player->page(65535), last.data() + 3 * 32768 + 63 * 512, 512));

  put("MORE.MP3", content(4, 1));
  std::string p = "c:/up/MORE.MP3";
  EXPECT_EQ(0, rio->TxFile(p.data(), nullptr));
  EXPECT_STREQ("not enough memory on device to upload 'c:/up/MORE.MP3'", last_error);

  reload();
  ASSERT_EQ(1, download("LAST.MP3")) << last_error;
  EXPECT_EQ(last, got("LAST.MP3"));
}

TEST_F(LinkEmuTest, CablePulledMidUploadLeavesTheStoredDirectoryAndEarlierFiles) {
  std::string image = drive.host("player.img");
  plug_in(image);
  std::vector<uint8_t> first = content(70000, 7);
  put("FIRST.MP3", first);
  ASSERT_EQ(1, upload("FIRST.MP3")) << last_error;

  // The second file dies in its second block.
  put("SECOND.MP3", content(5 * 32768, 8));
  player->faults.die_after = player->accesses() + 150000;
  std::string p = "c:/up/SECOND.MP3";
  EXPECT_EQ(0, rio->TxFile(p.data(), nullptr));
  EXPECT_STREQ("too many retries for tx block", last_error);
  EXPECT_TRUE(player->silent());

  // Power the player up again from its flash: the failed upload was never entered.
  plug_in(image);
  const CDirHeader &h = rio->m_cDirBlock.m_cDirHeader;
  EXPECT_EQ(1, h.m_usCountEntry);
  EXPECT_EQ(4, h.m_usCount32KBlockUsed);
  EXPECT_EQ(1020, h.m_usCount32KBlockRemaining);
  char second[] = "SECOND.MP3";
  EXPECT_EQ(nullptr, rio->FindFile(second));
  ASSERT_EQ(1, download("FIRST.MP3")) << last_error;
  EXPECT_EQ(first, got("FIRST.MP3"));
}

TEST_F(LinkEmuTest, FlakyTransfersSucceedThroughRetries) {
  player->faults.flaky = 3;
  player->reset_counters();
  std::vector<uint8_t> data = content(5 * 32768 + 11, 9);
  put("FLAKY.MP3", data);
  ASSERT_EQ(1, upload("FLAKY.MP3")) << last_error;
  ASSERT_EQ(1, download("FLAKY.MP3")) << last_error;
  EXPECT_EQ(data, got("FLAKY.MP3"));
  // 13 blocks moved (6 written, the directory, 6 read): every third attempt failed.
  EXPECT_GT(player->attempts(), 13);
  EXPECT_EQ(0, player->strict_violations());
}

TEST_F(LinkEmuTest, PlayerFaultsGiveTheirTexts) {
  player->faults.unplugged = true;
  EXPECT_EQ(0, rio->RxDirectory());
  EXPECT_STREQ("too many retries for rx block", last_error);

  player->faults.unplugged = false;
  player->faults.corrupt_dir = true;
  EXPECT_EQ(0, rio->RxDirectory());
  EXPECT_STREQ("invalid directory checksum, initialization recommended", last_error);

  // Nothing on the address at all: named as such, not a timeout.
  rio->Set(0x3BC);
  EXPECT_EQ(0, rio->RxDirectory());
  EXPECT_STREQ("cannot access LPT port 0x3BC: no parallel port at this address", last_error);
}

TEST_F(LinkEmuTest, DeletedFilesBlocksAreReused) {
  put("A.MP3", content(3 * 32768, 1));
  put("B.MP3", content(2 * 32768, 2));
  ASSERT_EQ(1, upload("A.MP3"));
  ASSERT_EQ(1, upload("B.MP3"));
  char a[] = "A.MP3";
  ASSERT_EQ(1, rio->DeleteFile(a));
  ASSERT_EQ(1, rio->TxDirectory());
  std::vector<uint8_t> c = content(4 * 32768 + 1, 3);
  put("C.MP3", c);
  ASSERT_EQ(1, upload("C.MP3"));
  reload();
  const CDirEntry &e = rio->m_cDirBlock.m_acDirEntry[1];
  EXPECT_STREQ("C.MP3", e.m_szName);
  EXPECT_EQ(1, e.m_usPos32KBlock);  // A's blocks 1..3, then 6 and 7
  ASSERT_EQ(1, download("C.MP3"));
  EXPECT_EQ(c, got("C.MP3"));
  ASSERT_EQ(1, download("B.MP3"));
  EXPECT_EQ(content(2 * 32768, 2), got("B.MP3"));
}

TEST_F(LinkEmuTest, EndRecordsCarryThePageChecksumTheLinkComputes) {
  std::vector<uint8_t> data = content(2 * 32768 + 100, 21);
  put("SUM.MP3", data);
  ASSERT_EQ(1, upload("SUM.MP3")) << last_error;
  // Every page of the directory and of the file's blocks 1..3, computed here
  // apart from the link: the spare's word at 0xC makes the page sum to 0.
  for (uint32_t n : {0u, 63u, 64u, 127u, 128u, 191u, 192u, 255u}) {
    const uint8_t *pg = player->page(n);
    unsigned sum = 0;
    for (int i = 0; i < 512; i += 2) sum += pg[i] | (pg[i + 1] << 8);
    sum += pg[512 + 0xC] | (pg[512 + 0xD] << 8);
    EXPECT_EQ(0u, sum & 0xFFFF) << "page " << n;
  }
  reload();
  ASSERT_EQ(1, download("SUM.MP3")) << last_error;
  EXPECT_EQ(data, got("SUM.MP3"));
  EXPECT_EQ(0, rio->m_lRxRereads);
  EXPECT_EQ(0, rio->m_iRxChecksumBad);
}

TEST_F(LinkEmuTest, NoiseOnTheCableIsReadAgainOrSaidNeverPassedSilently) {
  std::vector<uint8_t> data = content(8 * 32768, 22);
  put("NOISY.MP3", data);
  ASSERT_EQ(1, upload("NOISY.MP3")) << last_error;
  struct Case {
    long noise;
    bool whole;  // every block comes in clean within its attempts
  } cases[] = {{1000000, true}, {100000, true}, {1000, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE("noise " + std::to_string(c.noise));
    player->faults.noise = 0;
    reload();
    player->faults.noise = c.noise;
    int ok = download("NOISY.MP3");
    EXPECT_EQ(c.whole, ok == 1) << last_error;
    // A block read is 64 pages of 528 bytes: one flip in fewer bytes than
    // that hits some attempt.
    if (c.noise < 64 * 528) {
      EXPECT_GT(rio->m_lRxRereads, 0);
    }
    if (ok) {
      EXPECT_EQ(data, got("NOISY.MP3"));
    } else {
      // Kept as read, and said so: the first block's every attempt was hit.
      EXPECT_STREQ(
          "Warning: 'NOISY.MP3' read with a wrong checksum in block 1 (the copy may be damaged)",
          last_error);
      EXPECT_EQ(CRIO_ERROR_CHECKSUM, rio->m_iIDError);
      EXPECT_EQ(data.size(), got("NOISY.MP3").size());
      EXPECT_NE(data, got("NOISY.MP3"));
    }
  }
}

TEST_F(LinkEmuTest, TheDirectoryIsJudgedOnlyOnceTheLinkBringsItTheSameTwice) {
  std::vector<uint8_t> data = content(3 * 32768, 24);
  put("DIR.MP3", data);
  ASSERT_EQ(1, upload("DIR.MP3")) << last_error;
  struct Case {
    long noise;
    bool corrupt_dir;  // the stored directory itself damaged
    int loads;         // 1, or 0 with this code and text
    int code;
    const char *text;
  } cases[] = {
      {20000, false, 1, 0, ""},  // a flip or two in every read of the block
      {100, false, 0, CRIO_ERROR_RXBLOCKRETRY,
       "the directory reads differently each time: the link (cable, port or link mode) is at "
       "fault, not the directory"},
      {20000, true, 0, CRIO_ERROR_CORRUPT,
       "invalid directory checksum, initialization recommended"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("noise " + std::to_string(c.noise) + (c.corrupt_dir ? ", damaged" : ""));
    player->faults.noise = c.noise;
    player->faults.corrupt_dir = c.corrupt_dir;
    rio = std::make_unique<CRio>();
    rio->Set(0x378);
    ASSERT_EQ(c.loads, rio->RxDirectory()) << last_error;
    if (c.loads) {
      EXPECT_STREQ("DIR.MP3", rio->m_cDirBlock.m_acDirEntry[0].m_szName);
      EXPECT_GT(rio->m_lRxRereads, 0);
      // A store reads its directory back through the same noise.
      EXPECT_EQ(1, rio->TxDirectory()) << last_error;
    } else {
      EXPECT_EQ(c.code, rio->m_iIDError);
      EXPECT_STREQ(c.text, last_error);
    }
  }
}

TEST_F(LinkEmuTest, AWeakBlockReadsBackAsErasedAndIsNamed) {
  player->faults.weak = 2;
  std::vector<uint8_t> data = content(3 * 32768, 23);
  put("WEAK.MP3", data);
  ASSERT_EQ(1, upload("WEAK.MP3")) << last_error;  // blocks 1, 2, 3; nothing sees it
  const uint8_t *pg = player->page(2 * 64 + 5);
  int erased = 0;
  for (int i = 0; i < 512; i++) erased += pg[i] == 0xFF;
  EXPECT_GT(erased, 500);
  EXPECT_EQ(0, download("WEAK.MP3"));
  EXPECT_STREQ(
      "Warning: 'WEAK.MP3' read with a wrong checksum in block 2 (the copy may be damaged)",
      last_error);
  std::vector<uint8_t> back = got("WEAK.MP3");
  ASSERT_EQ(data.size(), back.size());
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 32768, back.begin()));
  EXPECT_TRUE(std::equal(data.begin() + 65536, data.end(), back.begin() + 65536));
}

// Repeated downloads through noise: each block that disagrees with its
// checksums is read again; none comes out different unless it is said.
// ZUNA_NOISE_RUNS downloads per level (default 3; the figures use 100).
TEST_F(LinkEmuTest, NoisyDownloadsAreNeverSilentlyDifferent) {
  const char *env = getenv("ZUNA_NOISE_RUNS");
  const int runs = env && atoi(env) > 0 ? atoi(env) : 3;
  std::vector<uint8_t> data = content(1 << 20, 24);
  put("MEGA.MP3", data);
  ASSERT_EQ(1, upload("MEGA.MP3")) << last_error;
  for (long n : {100000L, 10000L, 1000L}) {
    player->faults.noise = 0;
    reload();
    player->faults.noise = n;
    rio->m_lRxRereads = 0;
    int warned = 0, silent = 0, whole = 0;
    for (int i = 0; i < runs; i++) {
      int ok = download("MEGA.MP3");
      bool same = got("MEGA.MP3") == data;
      if (ok && same) whole++;
      if (ok && !same) silent++;
      if (!ok) {
        EXPECT_EQ(CRIO_ERROR_CHECKSUM, rio->m_iIDError) << last_error;
        warned++;
      }
    }
    EXPECT_EQ(0, silent) << "noise " << n;
    printf(
        "noise:%ld, %d downloads of 1 MB: %ld blocks read again, %d with the warning, %d whole, "
        "%d silently different\n",
        n, runs, rio->m_lRxRereads, warned, whole, silent);
  }
}

}  // namespace
