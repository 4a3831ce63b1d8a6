// The play order: entries reordered and the directory stored, checked on the
// player's image afterwards, also when the power goes during that store.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "emulator/player.h"
#include "platform/dos.h"
#include "platform/test_support.h"
#include "session/session.h"
#include "session/session_testutil.h"

namespace {

struct Song {
  const char *name;
  size_t size;
};
// One block, two exactly, three ending inside one, four ending one byte into the last.
const Song SONGS[] = {
    {"one.mp3", 5000}, {"two.mp3", 65536}, {"three.mp3", 90001}, {"four.mp3", 3 * 32768 + 1}};
constexpr int N = sizeof SONGS / sizeof SONGS[0];
constexpr size_t BLOCK_BYTES = 64 * EmulatedPlayer::PAGE_BYTES;  // one 32K block on flash

class OrderTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    drive_.mkdir("up");
    drive_.mkdir("down");
    power_up();
    for (int i = 0; i < N; i++) {
      drive_.put(std::string("up/") + SONGS[i].name, content(SONGS[i].size, 300 + i));
      std::string path = std::string("c:/up/") + SONGS[i].name;
      ASSERT_EQ(1, WUBO_put_file(path.data())) << last_error;
    }
    before_ = cRio->m_cDirBlock;
    player_.reset();
    iobus_detach_all();
    pre_ = image();
  }

  // A player powered up from the image, the link object's directory read from it.
  void power_up(long cut = -1) {
    player_.reset();
    iobus_detach_all();
    player_ = std::make_unique<EmulatedPlayer>(0x378);
    char why[160];
    ASSERT_EQ(1, player_->open_image(image_.c_str(), why, sizeof why)) << why;
    DetachedBus::only(0x378, player_.get());
    player_->faults.cut = cut;
    WUBO_open_port(0x378);
    cRio->RxDirectory();
  }
  // The image as it stands, read through one call.
  std::vector<char> image() const {
    std::vector<char> b(EmulatedPlayer::IMAGE_BYTES);
    int fd = open(image_.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(static_cast<ssize_t>(b.size()), pread(fd, b.data(), b.size(), 0));
    close(fd);
    return b;
  }
  void restore_block0() {
    int fd = open(image_.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(BLOCK_BYTES), pwrite(fd, pre_.data(), BLOCK_BYTES, 0));
    close(fd);
  }

  // Every flash byte behind block 0 is as it was before the order was set.
  void expect_only_block0_changed() {
    int fd = open(image_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void *m = mmap(nullptr, pre_.size(), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(MAP_FAILED, m);
    EXPECT_EQ(0, memcmp(pre_.data() + BLOCK_BYTES, static_cast<char *>(m) + BLOCK_BYTES,
                        pre_.size() - BLOCK_BYTES));
    munmap(m, pre_.size());
  }

  // The stored directory holds the entries of `before_` in `order`, its header
  // and tables as they were but for the stamp and checksums, and every file
  // downloads byte for byte.
  void expect_stored_in(const std::vector<int> &order) {
    const CDirBlock &d = cRio->m_cDirBlock;
    const CDirHeader &h = d.m_cDirHeader, &b = before_.m_cDirHeader;
    EXPECT_EQ(b.m_usCountEntry, h.m_usCountEntry);
    EXPECT_EQ(b.m_usCount32KBlockAvailable, h.m_usCount32KBlockAvailable);
    EXPECT_EQ(b.m_usCount32KBlockUsed, h.m_usCount32KBlockUsed);
    EXPECT_EQ(b.m_usCount32KBlockRemaining, h.m_usCount32KBlockRemaining);
    EXPECT_EQ(0, memcmp(b.m_acNotUsed2, h.m_acNotUsed2, sizeof h.m_acNotUsed2));
    for (int i = 0; i < N; i++)
      EXPECT_EQ(0, memcmp(&before_.m_acDirEntry[order[i]], &d.m_acDirEntry[i], sizeof(CDirEntry)))
          << "entry " << i;
    EXPECT_EQ(0, memcmp(&before_.m_acDirEntry[N], &d.m_acDirEntry[N],
                        (CRIO_MAX_ENTRY - N) * sizeof(CDirEntry)));
    EXPECT_EQ(0,
              memcmp(before_.m_auc32KBlockUsed, d.m_auc32KBlockUsed, sizeof d.m_auc32KBlockUsed));
    EXPECT_EQ(0, memcmp(before_.m_ausFAT, d.m_ausFAT, sizeof d.m_ausFAT));
    for (int i = 0; i < N; i++) {
      const Song &s = SONGS[order[i]];
      std::string path = std::string("c:/down/") + s.name;
      ASSERT_EQ(1, cRio->RxFile(path.data(), nullptr)) << s.name << ": " << last_error;
      EXPECT_TRUE(drive_.get(std::string("down/") + s.name) == content(s.size, 300 + order[i]))
          << s.name;
    }
  }

  TempDrive drive_;
  const std::string image_ = drive_.host("player.img");
  std::unique_ptr<EmulatedPlayer> player_;
  CDirBlock before_;
  std::vector<char> pre_;
};

TEST_F(OrderTest, StoresTheEntriesInTheNewOrderAndNothingElse) {
  power_up();
  const std::vector<int> order = {2, 0, 3, 1};
  ASSERT_EQ(1, WUBO_order_files(order.data(), N)) << last_error;
  EXPECT_EQ(68, player_->erases() + player_->programs());  // one directory store
  EXPECT_EQ(0, player_->strict_violations());
  expect_only_block0_changed();

  power_up();
  ASSERT_EQ(1, cRio->RxDirectory()) << last_error;  // both checksums hold
  expect_stored_in(order);
  ASSERT_EQ(1, WUBO_list_rio());
  EXPECT_STREQ("three.mp3", name[0]);
  EXPECT_STREQ("two.mp3", name[3]);
}

TEST_F(OrderTest, AnOrderThatIsNoPermutationIsRefusedWithoutAStore) {
  const std::vector<std::vector<int>> bad = {
      {0, 1, 2}, {0, 1, 2, 3, 4}, {0, 1, 1, 3}, {0, 1, 2, 4}, {-1, 0, 1, 2}};
  for (const std::vector<int> &order : bad) {
    power_up();
    last_error[0] = 0;
    EXPECT_EQ(0, WUBO_order_files(order.data(), static_cast<int>(order.size())));
    EXPECT_STREQ("the new order does not list each of the 4 files once", last_error);
    EXPECT_EQ(0, player_->erases() + player_->programs());
    EXPECT_EQ(0, memcmp(&before_, &cRio->m_cDirBlock, sizeof before_));
  }
  EXPECT_EQ(0, WUBO_order_files(nullptr, N));
}

// The order lives in block 0 alone, which the player keeps in one copy: a cut
// while it is rewritten may lose the directory, but never a file's blocks, and
// a directory that still reads holds the old order or the new one, whole.
TEST_F(OrderTest, APowerCutDuringTheStoreLeavesTheFilesBlocksAlone) {
  const std::vector<int> order = {3, 2, 1, 0};
  const std::vector<int> same = {0, 1, 2, 3};
  // The store's 4 erases and 64 programs: each erase, the first and last
  // programs and a spread between; ZUNA_CUT_ALL=1 tries all 68.
  std::vector<long> cuts = {1, 2, 3, 4, 5, 6, 21, 37, 53, 67, 68};
  const char *all = getenv("ZUNA_CUT_ALL");
  if (all && strcmp(all, "1") == 0) {
    cuts.clear();
    for (long k = 1; k <= 68; k++) cuts.push_back(k);
  }
  int lost = 0, kept = 0;
  for (long k : cuts) {
    SCOPED_TRACE("cut at operation " + std::to_string(k));
    restore_block0();
    power_up(k);
    EXPECT_EQ(0, WUBO_order_files(order.data(), N));
    EXPECT_TRUE(player_->silent());
    EXPECT_EQ(0, player_->strict_violations());
    player_.reset();
    expect_only_block0_changed();

    power_up();
    if (!cRio->RxDirectory()) {
      lost++;
      continue;
    }
    kept++;
    bool is_new = memcmp(&cRio->m_cDirBlock.m_acDirEntry[0], &before_.m_acDirEntry[3],
                         sizeof(CDirEntry)) == 0;
    expect_stored_in(is_new ? order : same);
  }
  EXPECT_EQ(static_cast<int>(cuts.size()), lost + kept);
  RecordProperty("directory_lost", lost);
  printf("power cuts during the order's store: directory lost in %d of %zu, kept in %d\n", lost,
         cuts.size(), kept);
}

}  // namespace
