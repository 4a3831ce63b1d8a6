// Host parallel ports: what can be checked without a parallel port.
#include "platform/hostports.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/iobus.h"
#include "platform/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(HostPortsTest, ParsesTheFirstDecimalNumberOfBaseAddr) {
  struct Case {
    const char *text;
    int ok;
    long base;
  } cases[] = {
      {"888\t1912\n", 1, 0x378},
      {"956\t1980\n", 1, 0x3BC},
      {"632\n", 1, 0x278},
      {"53264\t53256\n", 1, 0xD010},
      {"", 0, 0},
      {"\n", 0, 0},
      {"0x378\n", 0, 0},
      {"-1\n", 0, 0},
      {"99999999999999999999\n", 0, 0},
      {"70000\n", 0, 0},
  };
  for (const Case &c : cases) {
    long base = 0;
    EXPECT_EQ(c.ok, hostports_parse_base(c.text, &base)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.base, base) << c.text;
    }
  }
}

TEST(HostPortsTest, LegacyBasesKeepTheirPortsOthersTakeTheFreeOnes) {
  struct Case {
    std::vector<long> bases;
    int want[3];  // port index at 0x378, 0x3BC, 0x278
  } cases[] = {
      {{}, {-1, -1, -1}},
      {{0x378}, {0, -1, -1}},
      {{0x278}, {-1, -1, 0}},
      {{0xD010}, {0, -1, -1}},
      {{0xD010, 0x378}, {1, 0, -1}},
      {{0xD010, 0xE000, 0x3BC}, {0, 2, 1}},
      {{0x278, 0x3BC, 0x378, 0xD010}, {2, 1, 0}},
      {{-1, 0x378}, {1, 0, -1}},
      {{0x378, 0x378}, {0, 1, -1}},
  };
  for (const Case &c : cases) {
    int got[3];
    hostports_map(c.bases.data(), static_cast<int>(c.bases.size()), got);
    for (int j = 0; j < 3; j++)
      EXPECT_EQ(c.want[j], got[j]) << c.bases.size() << " ports, legacy base " << j;
  }
}

class HostPortsAttachTest : public ::testing::Test {
 protected:
  void port(int n, const char *base_addr) { tree_.port(n, base_addr); }
  PortTree tree_;
  const std::string &proc_ = tree_.proc, &dev_ = tree_.dev;
  DetachedBus bus_;
};

// What reaching `base` finds, as a code.
PortFault fault_at(uint16_t base) {
  char why[160];
  PortFault f = PORT_FAULT_NONE;
  (void)iobus_reach(base, why, sizeof why, &f);
  return f;
}

TEST_F(HostPortsAttachTest, NoPortsLeaveEveryBaseRefusingWithAReason) {
  EXPECT_EQ(0, hostports_attach_from(proc_.c_str(), dev_.c_str(), false));
  for (uint16_t base : HOSTPORT_BASES) {
    EXPECT_EQ("no parallel port at this address", reach(base));
    EXPECT_EQ(PORT_FAULT_NO_PORT, fault_at(base));
    EXPECT_EQ(0xFF, inportb(static_cast<uint16_t>(base + 1)));
  }
}

TEST_F(HostPortsAttachTest, EachBaseNamesTheNodeAndTheSystemsReason) {
  port(0, "53264\t53256\n");  // a PCI card: takes 0x378
  port(1, "632\n");           // 0x278
  // A node that is no ppdev device: the claim fails with the system's reason.
  FILE *f = fopen((dev_ + "/parport0").c_str(), "w");
  ASSERT_NE(nullptr, f);
  fclose(f);
  EXPECT_EQ(1, hostports_attach_from(proc_.c_str(), dev_.c_str(), false));
  EXPECT_EQ(dev_ + "/parport0: Inappropriate ioctl for device", reach(0x378));
  EXPECT_EQ("no parallel port at this address", reach(0x3BC));
  EXPECT_EQ(dev_ + "/parport1: No such file or directory", reach(0x278));
  // A port refused by the system is a port; only a base without one says so.
  EXPECT_EQ(PORT_FAULT_REFUSED, fault_at(0x378));
  EXPECT_EQ(PORT_FAULT_NO_PORT, fault_at(0x3BC));
  EXPECT_EQ(PORT_FAULT_REFUSED, fault_at(0x278));
  // Unclaimed, the port reads as an empty bus and writes go nowhere.
  EXPECT_EQ(0xFF, inportb(0x379));
  outportb(0x378, 0x55);
}

}  // namespace
