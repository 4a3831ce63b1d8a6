// The ppdev stand-in keeps the kernel driver's rules, and the real ppdev port
// class, the device link and detection run over it against the emulated player.
#include "fakeppdev/fakeppdev.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <stdlib.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "devicelink/crio.h"
#include "emulator/player.h"
#include "platform/hostports.h"
#include "platform/recording_port.h"
#include "session/detect.h"
#include "session/session_testutil.h"

namespace {

namespace fs = std::filesystem;

// The stand-in's rules, seen on a recording port.
class FakePpdevTest : public ::testing::Test {
 protected:
  FakePpdevTest() : fake(tree.dev) {
    tree.port(0, "888\t1912\n", "player\n");
    fake.plug(&port, 0x378);
  }
  int open_node(int n = 0) { return fake.open(tree.node(n).c_str(), O_RDWR | O_CLOEXEC); }
  int call(int fd, unsigned long request, int value = 0) {
    unsigned char b = static_cast<unsigned char>(value);
    int rc = fake.ioctl(fd, request, &b);
    last = b;
    return rc;
  }
  int frob(int fd, int mask, int val) {
    ppdev_frob_struct f{static_cast<unsigned char>(mask), static_cast<unsigned char>(val)};
    return fake.ioctl(fd, PPFCONTROL, &f);
  }
  int datadir(int fd, int reverse) { return fake.ioctl(fd, PPDATADIR, &reverse); }
  std::vector<std::pair<int, uint8_t>> writes() {
    std::vector<std::pair<int, uint8_t>> w = port.writes();
    port.clear();
    return w;
  }
  using Writes = std::vector<std::pair<int, uint8_t>>;

  PortTree tree;
  RecordingPort port{0x378};
  FakePpdev fake;
  unsigned char last = 0;
};

TEST_F(FakePpdevTest, EveryRegisterIoctlFailsWithEinvalUntilTheClaim) {
  int fd = open_node();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(fake.owns(fd));
  const unsigned long requests[] = {PPRSTATUS,  PPRDATA,   PPWDATA, PPRCONTROL,
                                    PPWCONTROL, PPRELEASE, PPYIELD, PPNEGOT};
  for (unsigned long r : requests) {
    errno = 0;
    EXPECT_EQ(-1, call(fd, r, 0x0C)) << std::hex << r;
    EXPECT_EQ(EINVAL, errno) << std::hex << r;
  }
  EXPECT_EQ(-1, frob(fd, 0x0F, 0x04));
  EXPECT_EQ(-1, datadir(fd, 1));
  EXPECT_TRUE(port.log.empty());

  EXPECT_EQ(0, fake.ioctl(fd, PPEXCL, nullptr));
  EXPECT_EQ(0, fake.ioctl(fd, PPCLAIM, nullptr));
  EXPECT_EQ((Writes{{2, 0x0C}}), writes());
  // Claimed: known ioctls work, unknown ones still fail with EINVAL.
  EXPECT_EQ(0, fake.ioctl(fd, PPCLAIM, nullptr));
  EXPECT_TRUE(writes().empty());
  errno = 0;
  EXPECT_EQ(-1, call(fd, PPNEGOT));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(0, fake.ioctl(fd, PPEXCL, nullptr));
  EXPECT_EQ(0, fake.close(fd));
  EXPECT_FALSE(fake.owns(fd));
}

TEST_F(FakePpdevTest, OnlyTheFourControlLinesReachThePort) {
  int fd = open_node();
  ASSERT_EQ(0, fake.ioctl(fd, PPCLAIM, nullptr));
  writes();
  EXPECT_EQ(0, call(fd, PPWCONTROL, 0xD4));  // bits 4, 6, 7 dropped
  EXPECT_EQ(0, call(fd, PPRCONTROL));
  EXPECT_EQ(0x04, last);
  EXPECT_EQ(0, frob(fd, 0xC8, 0xFF));  // SELECT IN set, the rest of the mask ignored
  EXPECT_EQ(0, call(fd, PPRCONTROL));
  EXPECT_EQ(0x0C, last);
  EXPECT_EQ(0, datadir(fd, 1));
  EXPECT_EQ(0, call(fd, PPWCONTROL, 0x00));  // the data lines stay turned around
  EXPECT_EQ(0, call(fd, PPRCONTROL));
  EXPECT_EQ(0x00, last);
  EXPECT_EQ(0, datadir(fd, 0));
  EXPECT_EQ(0, call(fd, PPWCONTROL, 0x24));  // bit 5 turns them around
  EXPECT_EQ(0, call(fd, PPWDATA, 0x5A));
  EXPECT_EQ((Writes{{2, 0x04}, {2, 0x0C}, {2, 0x2C}, {2, 0x20}, {2, 0x00}, {2, 0x24}, {0, 0x5A}}),
            writes());
}

TEST_F(FakePpdevTest, StatusIsWhatThePortDrivesAndAClaimRestoresTheReleasedState) {
  port.script_status({0x5F, 0x87});
  int fd = open_node();
  ASSERT_EQ(0, fake.ioctl(fd, PPCLAIM, nullptr));
  EXPECT_EQ(0, call(fd, PPRSTATUS));
  EXPECT_EQ(0x5F, last);
  EXPECT_EQ(0, call(fd, PPRSTATUS));
  EXPECT_EQ(0x87, last);
  EXPECT_EQ(0, call(fd, PPWCONTROL, 0x04));
  EXPECT_EQ(0, fake.ioctl(fd, PPRELEASE, nullptr));
  EXPECT_EQ(-1, call(fd, PPRSTATUS));
  writes();
  EXPECT_EQ(0, fake.ioctl(fd, PPCLAIM, nullptr));
  EXPECT_EQ((Writes{{2, 0x04}}), writes());
  fake.close(fd);
  // A new descriptor is a new device: its first claim writes 0x0C again.
  fd = open_node();
  EXPECT_EQ(0, fake.ioctl(fd, PPCLAIM, nullptr));
  EXPECT_EQ((Writes{{2, 0x0C}}), writes());
  // 3 claims, 2 status reads, a write, a release and the refused read.
  EXPECT_EQ(8, fake.ioctls());
  fake.close(fd);
}

TEST_F(FakePpdevTest, TheNodeFileSaysHowOpeningAndClaimingFail) {
  tree.port(1, "632\n", "lp player\n");
  tree.port(2, "956\n", "eacces\n");
  tree.port(3, "53264\n", "ebusy\n");
  tree.port(4, "53248\n", nullptr);
  struct Case {
    int node;
    int open_errno;
  } cases[] = {{2, EACCES}, {3, EBUSY}, {4, ENOENT}};
  for (const Case &c : cases) {
    errno = 0;
    EXPECT_EQ(-1, open_node(c.node)) << c.node;
    EXPECT_EQ(c.open_errno, errno) << c.node;
  }
  // The printer driver holds parport1: an exclusive claim fails, a shared one works.
  int fd = open_node(1);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(0, fake.ioctl(fd, PPEXCL, nullptr));
  errno = 0;
  EXPECT_EQ(-1, fake.ioctl(fd, PPCLAIM, nullptr));
  EXPECT_EQ(ENXIO, errno);
  EXPECT_EQ(-1, call(fd, PPRSTATUS));
  fake.close(fd);
  fd = open_node(1);
  EXPECT_EQ(0, fake.ioctl(fd, PPCLAIM, nullptr));
  // Too late for PPEXCL once the claim registered a shared device.
  EXPECT_EQ(-1, fake.ioctl(fd, PPEXCL, nullptr));
  EXPECT_EQ(EINVAL, errno);
  fake.close(fd);
  // Anything outside the fake nodes goes to the system.
  int null_fd = fake.open("/dev/null", O_RDONLY);
  ASSERT_GE(null_fd, 0);
  EXPECT_FALSE(fake.owns(null_fd));
  EXPECT_EQ(-1, call(null_fd, PPCLAIM));
  EXPECT_EQ(ENOTTY, errno);
  EXPECT_EQ(0, fake.close(null_fd));
}

// The ppdev port class of zuna over the stand-in, installed in its system
// call table, with the emulated player on the nodes marked "player".
class PpdevPathTest : public SessionTest {
 protected:
  PpdevPathTest() : fake(tree.dev) { fake.plug(&player, 0x378); }
  void SetUp() override {
    SessionTest::SetUp();
    fake.install();
  }
  void TearDown() override {
    hostports_release();
    fake.uninstall();
    SessionTest::TearDown();
  }
  int attach() { return hostports_attach_from(tree.proc.c_str(), tree.dev.c_str(), false); }

  PortTree tree;
  EmulatedPlayer player{0x378};
  FakePpdev fake;
};

TEST_F(PpdevPathTest, EachRefusalNamesTheNodeAndTheReason) {
  struct Case {
    const char *words;
    const char *reason;
  } cases[] = {
      {"eacces", "Permission denied"},
      {"ebusy", "Device or resource busy"},
      {nullptr, "No such file or directory"},
      {"player lp", "in use by another driver (lp?)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reason);
    fs::remove(tree.node(0));
    tree.port(0, "888\t1912\n", c.words);
    attach();
    EXPECT_EQ(tree.node(0) + ": " + c.reason, reach(0x378));
    EXPECT_EQ(0xFF, inportb(0x379));
    // Detection names this reason, not that the other bases hold no port.
    EXPECT_EQ(0, get_rio_add());
    EXPECT_EQ("cannot access LPT port 0x378: " + tree.node(0) + ": " + c.reason,
              std::string(last_error));
    hostports_release();
  }
}

TEST_F(PpdevPathTest, OneBlockWrittenAndReadCostsOneIoctlPerPortAccess) {
  tree.port(0, "888\t1912\n", "player\n");
  ASSERT_EQ(1, attach());
  ASSERT_EQ("ok", reach(0x378));
  CRio rio;
  rio.Set(0x378);
  ASSERT_EQ(1, rio.Initialize()) << last_error;
  IODELAY_1 = IODELAY_2 = 0;  // UHS
  std::vector<uint8_t> block(32768), back(32768);
  for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<uint8_t>(i * 131 + 7);

  struct Step {
    const char *what;
    long accesses;  // the emulator's own count for one block (bench/link_bench.cpp)
  } steps[] = {{"write", 118035}, {"read", 137047}};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    fake.reset_counts();
    player.reset_counters();
    if (s.what[0] == 'w')
      ASSERT_EQ(1, rio.Tx32KBlock(block.data(), 5, 4, 6)) << last_error;
    else
      ASSERT_EQ(1, rio.Rx32KBlock(back.data(), 5)) << last_error;
    EXPECT_EQ(s.accesses, player.accesses());
    EXPECT_EQ(s.accesses, fake.port_accesses());
    EXPECT_EQ(s.accesses, fake.ioctls());
    printf(
        "[ figures  ] one 32 KB block %s in UHS: %ld port accesses, %ld ioctls, %ld erases, "
        "%ld programs\n",
        s.what, player.accesses(), fake.ioctls(), player.erases(), player.programs());
  }
  EXPECT_EQ(block, back);
}

TEST_F(PpdevPathTest, APciCardTakesTheFirstFreeBaseAndDetectionFindsThePlayerOnIt) {
  tree.port(0, "53264\t53256\n", "player\n");  // the card, at 0xD010
  tree.port(1, "888\t1912\n", "\n");           // the board's own port, nothing on it
  EXPECT_EQ(2, attach());
  EXPECT_EQ("ok", reach(0x378));
  EXPECT_EQ("ok", reach(0x3BC));
  EXPECT_EQ("no parallel port at this address", reach(0x278));
  EXPECT_EQ(1, get_rio_add()) << last_error;
  EXPECT_EQ(0x3BC, cRio->m_iPortBase);
  EXPECT_EQ(32768, total);
}

}  // namespace
