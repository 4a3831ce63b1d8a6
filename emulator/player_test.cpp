// The emulated player driven through the I/O bus with the link's exact port
// patterns: NAND semantics, protocol decoding, timing, image file and faults.
#include "emulator/player.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/iobus.h"
#include "platform/test_support.h"

namespace {

constexpr uint16_t BASE = 0x378;
constexpr uint32_t PB = EmulatedPlayer::PAGE_BYTES;

// A test-only driver speaking the link's write and read patterns.
struct Driver {
  uint16_t base = BASE;
  void data(uint8_t v) { outportb(base, v); }
  void ctl(uint8_t v) { outportb(static_cast<uint16_t>(base + 2), v); }
  uint8_t status() { return inportb(static_cast<uint16_t>(base + 1)); }
  void select(uint8_t c) {
    data(c);
    ctl(0x0C);
    ctl(0x04);
  }
  void value(uint8_t v) {
    data(v);
    ctl(0x00);
    ctl(0x04);
  }
  void pulse() {
    ctl(0x00);
    ctl(0x04);
  }
  void intro() {
    ctl(0x04);
    select(0xA8);
    pulse();
    select(0xAD);
    value(0x55);
    select(0xAE);
    value(0xAA);
    select(0xA8);
    pulse();
  }
  void outro() {
    select(0xAD);
    value(0xFF);
    data(0x00);
  }
  bool ready() { return (status() & 0x08) != 0; }
  // Reads status until ready, at most `limit` times; the number of reads, or -1.
  long wait(long limit = 100000) {
    for (long i = 1; i <= limit; i++)
      if (ready()) return i;
    return -1;
  }
  void chip_and_command(uint32_t n, uint8_t cmd) {
    select(0xAB);
    value(static_cast<uint8_t>(n >> 14));
    select(0xA1);
    value(cmd);
  }
  void erase(uint32_t n) {
    chip_and_command(n, 0x60);
    select(0xA2);
    value(n & 0xFF);
    value((n >> 8) & 0x3F);
    select(0xA1);
    value(0xD0);
  }
  void program(uint32_t n, const uint8_t *bytes, uint32_t count = PB) {
    chip_and_command(n, 0x80);
    select(0xA2);
    value(0x00);
    value(n & 0xFF);
    value((n >> 8) & 0x3F);
    select(0xA3);
    for (uint32_t i = 0; i < count; i++) {
      data(bytes[i]);
      ctl(i % 2 == 0 ? 0x00 : 0x04);
      status();
    }
    select(0xA1);
    value(0x10);
  }
  uint8_t nibble_read() {
    ctl(0x00);
    uint8_t s1 = status();
    ctl(0x04);
    uint8_t s2 = status();
    uint8_t v = static_cast<uint8_t>(((s1 >> 4) ^ 0x08) | ((s2 & 0xF0) ^ 0x80));
    uint8_t b = 0;
    for (int i = 0; i < 8; i++)
      if (v & (1 << i)) b |= static_cast<uint8_t>(0x80 >> i);
    return b;
  }
  void read_setup(uint32_t n) {
    chip_and_command(n, 0x00);
    select(0xA2);
    value(0x00);
    value(n & 0xFF);
    value((n >> 8) & 0x3F);
  }
  void read(uint32_t n, uint8_t *out) {
    read_setup(n);
    wait();
    select(0xA0);
    for (uint32_t i = 0; i < PB; i++) out[i] = nibble_read();
  }
  uint8_t nand_status() {
    select(0xA1);
    value(0x70);
    select(0xA0);
    return nibble_read();
  }
};

/// A page of content from `seed`.
std::vector<uint8_t> pattern(uint32_t seed) { return content(PB, seed); }

bool all_ff(const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (p[i] != 0xFF) return false;
  return true;
}

unsigned word_sum(const uint8_t *p, size_t bytes) {
  unsigned s = 0;
  for (size_t i = 0; i < bytes; i += 2) s += p[i] | (p[i + 1] << 8);
  return s & 0xFFFF;
}

unsigned get16(const uint8_t *p) {
  return p[0] | (p[1] << 8);
}

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player = std::make_unique<EmulatedPlayer>(BASE);
    ASSERT_EQ(1, iobus_attach(BASE, 3, player.get()));
  }
  ScopedFakeClock clock{0};
  DetachedBus bus;
  std::unique_ptr<EmulatedPlayer> player;
  Driver d;
};

// ---- NAND semantics and protocol decoding -------------------------------

TEST_F(PlayerTest, FreshPlayerHoldsEmptyDirectoryAsTheLinkStoresIt) {
  // Formatted with the fake clock's time 900000000 (0x35A4E900).
  uint8_t dir[32768];
  for (uint32_t p = 0; p < 64; p++) memcpy(dir + p * 512, player->page(p), 512);
  EXPECT_EQ(0u, get16(dir + 0x00));       // entries
  EXPECT_EQ(1024u, get16(dir + 0x02));    // available
  EXPECT_EQ(0u, get16(dir + 0x04));       // used
  EXPECT_EQ(1024u, get16(dir + 0x06));    // remaining
  EXPECT_EQ(0xE900u, get16(dir + 0x0A));  // time stamp
  EXPECT_EQ(0x35A4u, get16(dir + 0x0C));
  EXPECT_EQ(0xC95Cu, get16(dir + 0x0E));  // header checksum
  EXPECT_EQ(0x1000u, get16(dir + 0x10));  // body checksum
  EXPECT_EQ(0u, word_sum(dir, 512));
  EXPECT_EQ(0u, (word_sum(dir + 512, 32768 - 512) + 0x1000) & 0xFFFF);
  EXPECT_TRUE(all_ff(dir + 0x2000, 8192));
  for (size_t i = 0x4000; i < 32768; i++) ASSERT_EQ(0, dir[i]) << i;
  for (uint32_t p = 0; p < 64; p++) {
    const uint8_t *end = player->page(p) + 512;
    unsigned sum = word_sum(player->page(p), 512);
    EXPECT_EQ((0x10000 - sum) & 0xFFFF, get16(end + 12)) << "page " << p;
    for (int i = 0; i < 16; i++)
      if (i != 12 && i != 13) {
        EXPECT_EQ(0, end[i]) << "page " << p << " byte " << i;
      }
  }
  // A page of zeros checks to 0; the usage-table pages of 0xFF to 0x0100.
  EXPECT_EQ(0x0100u, get16(player->page(16) + 512 + 12));
  EXPECT_EQ(0x0000u, get16(player->page(63) + 512 + 12));
  EXPECT_TRUE(all_ff(player->page(64), PB));
  EXPECT_TRUE(all_ff(player->page(EmulatedPlayer::PAGES - 1), PB));
  EXPECT_EQ(nullptr, player->page(EmulatedPlayer::PAGES));
}

TEST_F(PlayerTest, BurstWriteThenNibbleReadGivesThePageBack) {
  // Block 300: N = 19200, chip 1, Mid 0x0B, Lo 0x00. The pattern covers all 256 byte values.
  const uint32_t n = 19200;
  std::vector<uint8_t> w = pattern(1);
  d.intro();
  d.program(n, w.data());
  EXPECT_GT(d.wait(), 0);
  EXPECT_EQ(0, memcmp(w.data(), player->page(n), PB));
  EXPECT_TRUE(all_ff(player->page(n - 1), PB));
  EXPECT_TRUE(all_ff(player->page(n + 1), PB));
  EXPECT_TRUE(all_ff(player->page(n & 0x3FFF), PB));  // same Mid/Lo on chip 0

  uint8_t r[PB];
  d.read(n, r);
  EXPECT_GT(d.wait(), 0);
  EXPECT_EQ(0, memcmp(w.data(), r, PB));
  EXPECT_EQ(1, player->programs());
  EXPECT_EQ(1, player->attempts());
}

TEST_F(PlayerTest, NibbleLinesMatchTheLinkDecode) {
  // The link's own example: s1 = 0x87, s2 = 0x78 decode to byte 0x0F.
  std::vector<uint8_t> w(PB, 0xFF);
  w[0] = 0x0F;
  d.intro();
  d.program(100, w.data());
  d.read_setup(100);
  d.select(0xA0);
  d.ctl(0x00);
  EXPECT_EQ(0x80, d.status() & 0xF0);
  d.ctl(0x04);
  EXPECT_EQ(0x70, d.status() & 0xF0);
  EXPECT_EQ(0xFF, d.nibble_read());  // the next byte
}

TEST_F(PlayerTest, PageAddressPicksChipMidAndLo) {
  struct Case {
    uint32_t n;
  } cases[] = {{0}, {255}, {256}, {16383}, {16384}, {19200}, {32768 + 0x1234}, {65535}};
  d.intro();
  for (const Case &c : cases) {
    std::vector<uint8_t> w = pattern(c.n);
    d.erase(c.n);
    d.program(c.n, w.data());
    EXPECT_EQ(0, memcmp(w.data(), player->page(c.n), PB)) << c.n;
    uint8_t r[PB];
    d.read(c.n, r);
    EXPECT_EQ(0, memcmp(w.data(), r, PB)) << c.n;
  }
  EXPECT_EQ(0, player->strict_violations());
}

TEST_F(PlayerTest, AddressesBeyondTheFlashAreIgnored) {
  std::vector<uint8_t> w(PB, 0x00);
  d.intro();
  // Chip 4 does not exist; Mid above 0x3F lies beyond a chip.
  d.select(0xAB);
  d.value(4);
  d.select(0xA1);
  d.value(0x80);
  d.select(0xA2);
  d.value(0);
  d.value(0);
  d.value(0);
  d.select(0xA3);
  for (uint32_t i = 0; i < PB; i++) {
    d.data(0);
    d.ctl(i % 2 ? 0x04 : 0x00);
  }
  d.select(0xA1);
  d.value(0x10);
  d.select(0xAB);
  d.value(0);
  d.select(0xA1);
  d.value(0x60);
  d.select(0xA2);
  d.value(0x00);
  d.value(0x40);
  d.select(0xA1);
  d.value(0xD0);
  EXPECT_EQ(0, player->programs());
  EXPECT_EQ(0, player->erases());
  EXPECT_EQ(1024u, get16(player->page(0) + 2));
  EXPECT_TRUE(d.ready());
}

TEST_F(PlayerTest, EraseSetsTheWholeUnitToFF) {
  const uint32_t n = 19200;
  std::vector<uint8_t> z(PB, 0x00);
  d.intro();
  for (uint32_t p = n - 1; p <= n + 16; p++) d.program(p, z.data());
  d.erase(n + 5);  // any page of the unit names the unit
  EXPECT_GT(d.wait(), 0);
  for (uint32_t p = n; p < n + 16; p++) EXPECT_TRUE(all_ff(player->page(p), PB)) << p;
  EXPECT_EQ(0, player->page(n - 1)[0]);
  EXPECT_EQ(0, player->page(n + 16)[527]);
  EXPECT_EQ(1, player->erases());
  EXPECT_EQ(0, player->program_count(n));
  EXPECT_EQ(1, player->program_count(n + 16));
}

TEST_F(PlayerTest, ProgramAndsAndCountsReprogramsThatClearBits) {
  const uint32_t n = 2000;
  std::vector<uint8_t> a(PB, 0xF0), b(PB, 0x3C);
  d.intro();
  d.program(n, a.data());
  EXPECT_EQ(0, player->strict_violations());
  d.program(n, a.data());  // clears nothing: allowed
  EXPECT_EQ(0, player->strict_violations());
  d.program(n, b.data());
  EXPECT_EQ(0x30, player->page(n)[0]);
  EXPECT_EQ(0x30, player->page(n)[527]);
  EXPECT_EQ(1, player->strict_violations());
  EXPECT_EQ(3, player->program_count(n));
  d.erase(n);
  d.program(n, b.data());
  EXPECT_EQ(0x3C, player->page(n)[0]);
  EXPECT_EQ(1, player->strict_violations());
  // A short burst leaves the bytes not sent as they were.
  d.erase(n);
  d.program(n, a.data(), 10);
  EXPECT_EQ(0xF0, player->page(n)[9]);
  EXPECT_EQ(0xFF, player->page(n)[10]);
}

TEST_F(PlayerTest, StatusPollReadsNandStatus) {
  d.intro();
  d.erase(0);
  EXPECT_GT(d.wait(), 0);
  EXPECT_EQ(0xC0, d.nand_status());
}

TEST_F(PlayerTest, AnswersOnlyInsideASession) {
  std::vector<uint8_t> z(PB, 0x00);
  EXPECT_FALSE(d.ready());
  d.program(500, z.data());
  EXPECT_TRUE(all_ff(player->page(500), PB));
  // A wrong key does not open.
  d.ctl(0x04);
  d.select(0xA8);
  d.pulse();
  d.select(0xAD);
  d.value(0x56);
  d.select(0xAE);
  d.value(0xAA);
  d.select(0xA8);
  d.pulse();
  EXPECT_FALSE(player->in_session());
  d.program(500, z.data());
  EXPECT_TRUE(all_ff(player->page(500), PB));

  d.intro();
  EXPECT_TRUE(player->in_session());
  EXPECT_TRUE(d.ready());
  d.outro();
  EXPECT_FALSE(player->in_session());
  EXPECT_FALSE(d.ready());
  d.program(500, z.data());
  EXPECT_TRUE(all_ff(player->page(500), PB));
  EXPECT_EQ(0, player->programs());
}

TEST_F(PlayerTest, GarbageTrafficIsIgnoredAndThePlayerStillWorks) {
  uint32_t x = 12345;
  auto rnd = [&x] {
    x = x * 1103515245u + 12345u;
    return static_cast<uint8_t>(x >> 16);
  };
  static const uint8_t ctl_values[] = {0x00, 0x04, 0x0C, 0x08, 0x01, 0x0F, 0xFF};
  for (int i = 0; i < 300000; i++) {
    uint8_t r = rnd();
    switch (r % 4) {
      case 0:
        d.data(rnd());
        break;
      case 1:
        d.ctl(ctl_values[rnd() % sizeof ctl_values]);
        break;
      case 2:
        d.status();
        break;
      default:
        inportb(static_cast<uint16_t>(BASE + (rnd() % 3)));
        break;
    }
  }
  // Whatever happened, a proper exchange works afterwards.
  std::vector<uint8_t> w = pattern(9);
  d.ctl(0x04);
  d.intro();
  d.erase(40000);
  d.program(40000, w.data());
  uint8_t r[PB];
  d.read(40000, r);
  EXPECT_EQ(0, memcmp(w.data(), r, PB));
}

// ---- timing ---------------------------------------------------------------

class CountingClock : public FakeClock {
 public:
  void sleep_ns(uint64_t ns) override {
    sleeps++;
    FakeClock::sleep_ns(ns);
  }
  long sleeps = 0;
};

TEST_F(PlayerTest, InstantTimingIsReadyAtOnceAndLeavesTheClockAlone) {
  uint64_t t0 = clock.now_ns();
  std::vector<uint8_t> w = pattern(2);
  d.intro();
  d.erase(64);
  EXPECT_EQ(1, d.wait());
  d.program(64, w.data());
  EXPECT_EQ(1, d.wait());
  d.read_setup(64);
  EXPECT_EQ(1, d.wait());
  EXPECT_EQ(t0, clock.now_ns());
}

TEST_F(PlayerTest, RealTimingChargesBusyTimesAndAccessesInChunks) {
  CountingClock cc;
  cc.set_auto_step(0);
  set_clock(&cc);
  player->set_real_timing(true);
  d.intro();
  struct Case {
    const char *what;
    uint64_t busy_ns;
  } cases[] = {{"erase", EmulatedPlayer::ERASE_NS},
               {"program", EmulatedPlayer::PROGRAM_NS},
               {"read", EmulatedPlayer::READ_NS}};
  std::vector<uint8_t> w = pattern(3);
  for (const Case &c : cases) {
    if (c.busy_ns == EmulatedPlayer::ERASE_NS) d.erase(64);
    if (c.busy_ns == EmulatedPlayer::PROGRAM_NS) d.program(64, w.data());
    if (c.busy_ns == EmulatedPlayer::READ_NS) d.read_setup(64);
    EXPECT_FALSE(d.ready()) << c.what;
    // Each status read costs one microsecond of virtual time.
    long reads = d.wait();
    long expect = static_cast<long>(c.busy_ns / EmulatedPlayer::ACCESS_NS);
    EXPECT_GE(reads, expect - 2) << c.what;
    EXPECT_LE(reads, expect + 2) << c.what;
  }
  // 100000 accesses: 100 ms of virtual time, slept in about 100 pieces.
  uint64_t t0 = cc.now_ns();
  long s0 = cc.sleeps;
  for (int i = 0; i < 100000; i++) d.status();
  uint64_t dt = cc.now_ns() - t0;
  EXPECT_GE(dt, 99000000u);
  EXPECT_LE(dt, 101000000u);
  EXPECT_LE(cc.sleeps - s0, 101);
  set_clock(&clock);
}

// ---- image file -------------------------------------------------------------

class ImageTest : public PlayerTest {
 protected:
  // The player lets go of its image before the directory goes.
  void TearDown() override {
    iobus_detach_all();
    player.reset();
  }

  long file_size(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
  }
  TempDir tmp;
  const std::string dir = tmp.root(), path = tmp.host("player.img");
  char why[512] = "";
};

TEST_F(ImageTest, MissingImageIsCreatedFormatted) {
  ASSERT_EQ(1, player->open_image(path.c_str(), why, sizeof why)) << why;
  EXPECT_EQ(34603008L, file_size(path));
  EmulatedPlayer fresh(0x278);
  FILE *f = fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, f);
  std::vector<uint8_t> buf(PB);
  for (uint32_t p = 0; p < EmulatedPlayer::PAGES; p++) {
    ASSERT_EQ(PB, fread(buf.data(), 1, PB, f));
    ASSERT_EQ(0, memcmp(buf.data(), fresh.page(p), PB)) << "page " << p;
  }
  fclose(f);
  std::string cmd = "test $(ls -A '" + dir + "' | wc -l) -eq 1";
  EXPECT_EQ(0, system(cmd.c_str())) << "no temporary file left behind";
}

TEST_F(ImageTest, ImageSurvivesReopen) {
  std::vector<uint8_t> w = pattern(4);
  ASSERT_EQ(1, player->open_image(path.c_str(), why, sizeof why)) << why;
  d.intro();
  d.erase(30000);
  d.program(30000, w.data());
  iobus_detach_all();
  player.reset();

  EmulatedPlayer again(BASE);
  ASSERT_EQ(1, again.open_image(path.c_str(), why, sizeof why)) << why;
  EXPECT_EQ(0, memcmp(w.data(), again.page(30000), PB));
  EXPECT_EQ(1024u, get16(again.page(0) + 2));
  EXPECT_EQ(1, again.program_count(30000));
  EXPECT_EQ(1, again.program_count(0));
  EXPECT_EQ(0, again.program_count(30001));
}

TEST_F(ImageTest, UnusableImagesAreRefusedAndLeftAlone) {
  std::string small = dir + "/small.img";
  FILE *f = fopen(small.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  fputs("not an image", f);
  fclose(f);
  struct Case {
    std::string path;
    const char *reason;
  } cases[] = {
      {small, "has 12 bytes, not 34603008"},
      {dir, "is not a regular file"},
      {dir + "/no/such/dir/p.img", "No such file or directory"},
  };
  for (const Case &c : cases) {
    why[0] = '\0';
    EXPECT_EQ(0, player->open_image(c.path.c_str(), why, sizeof why)) << c.path;
    EXPECT_NE(nullptr, strstr(why, c.reason)) << why;
  }
  EXPECT_EQ(12L, file_size(small));
  // The player goes on with the flash it had.
  EXPECT_EQ(1024u, get16(player->page(0) + 2));
}

TEST_F(ImageTest, ANewImageThatDoesNotFitIsRefusedAndLeavesNothing) {
  // A file system of 1 MB: a small tmpfs, which only root can mount.
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  std::string small = dir + "/small";
  ASSERT_EQ(0, mkdir(small.c_str(), 0700));
  ASSERT_EQ(0, mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m")) << strerror(errno);
  std::string img = small + "/p.img";
  int ok = player->open_image(img.c_str(), why, sizeof why);
  std::string left = "test -z \"$(ls -A '" + small + "')\"";
  int empty = system(left.c_str());
  umount(small.c_str());
  EXPECT_EQ(0, ok);
  EXPECT_EQ("cannot create image '" + img + "': No space left on device", std::string(why));
  EXPECT_EQ(0, empty) << "the temporary file is removed";
}

TEST_F(ImageTest, AnImageInUseIsRefused) {
  ASSERT_EQ(1, player->open_image(path.c_str(), why, sizeof why)) << why;
  EmulatedPlayer other(0x278);
  EXPECT_EQ(0, other.open_image(path.c_str(), why, sizeof why));
  EXPECT_NE(nullptr, strstr(why, "in use")) << why;
}

TEST_F(ImageTest, APlayerMadeOnAnImageHasItsFlashOrIsNotMade) {
  std::unique_ptr<EmulatedPlayer> made(EmulatedPlayer::on_image(BASE, path.c_str(), why, sizeof why));
  ASSERT_NE(nullptr, made) << why;
  EXPECT_FALSE(made->silent());
  EXPECT_EQ(1024u, get16(made->page(0) + 2));
  EXPECT_EQ(34603008L, file_size(path));
  EXPECT_EQ(nullptr, EmulatedPlayer::on_image(0x278, path.c_str(), why, sizeof why));
  EXPECT_NE(nullptr, strstr(why, "in use")) << why;
  EXPECT_EQ(nullptr, EmulatedPlayer::on_image(0x278, dir.c_str(), why, sizeof why));
  EXPECT_NE(nullptr, strstr(why, "is not a regular file")) << why;
}

// ---- faults -------------------------------------------------------------------

TEST_F(PlayerTest, UnpluggedReadsAConstantWithoutReady) {
  player->faults.unplugged = true;
  std::vector<uint8_t> z(PB, 0x00);
  d.intro();
  d.program(64, z.data());
  for (int i = 0; i < 10; i++) EXPECT_EQ(EMU_STATUS_SILENT, d.status());
  EXPECT_EQ(0, EMU_STATUS_SILENT & 0x08);
  EXPECT_TRUE(all_ff(player->page(64), PB));
}

TEST_F(PlayerTest, NeverReadyNeverRaisesReady) {
  player->faults.never_ready = true;
  d.intro();
  d.erase(64);
  EXPECT_EQ(-1, d.wait(5000));
}

TEST_F(PlayerTest, FlakyTimesOutEveryNthAttempt) {
  player->faults.flaky = 3;
  std::vector<uint8_t> z(PB, 0x00);
  for (int attempt = 1; attempt <= 7; attempt++) {
    uint32_t n = 64 + static_cast<uint32_t>(attempt);
    d.intro();
    d.program(n, z.data());
    bool times_out = attempt % 3 == 0;
    EXPECT_EQ(times_out, d.wait(1000) < 0) << attempt;
    EXPECT_EQ(times_out, all_ff(player->page(n), PB)) << attempt;
  }
  EXPECT_EQ(7, player->attempts());
}

TEST_F(PlayerTest, DieAfterStopsAnsweringMidTransfer) {
  d.intro();
  EXPECT_TRUE(d.ready());
  player->faults.die_after = player->accesses() + 200;  // inside the next burst
  std::vector<uint8_t> z(PB, 0x00);
  d.program(64, z.data());
  EXPECT_TRUE(player->silent());
  EXPECT_TRUE(all_ff(player->page(64), PB));
  EXPECT_EQ(EMU_STATUS_SILENT, d.status());
  d.intro();
  EXPECT_FALSE(d.ready());
}

TEST_F(PlayerTest, CorruptDirReadsABrokenChecksumButKeepsTheFlash) {
  player->faults.corrupt_dir = true;
  uint8_t stored[PB];
  memcpy(stored, player->page(0), PB);
  uint8_t r[PB];
  d.intro();
  d.read(0, r);
  EXPECT_NE(0u, word_sum(r, 512));
  EXPECT_EQ(0, memcmp(stored, player->page(0), PB));
  EXPECT_EQ(0, memcmp(stored + 0x10, r + 0x10, 512 + 0xC - 0x10));
  // The end record agrees with the damaged bytes: the fault is the stored
  // directory's, not the cable's.
  EXPECT_EQ(0u, (word_sum(r, 512) + (r[512 + 0xC] | (r[512 + 0xD] << 8))) & 0xFFFF);
  d.read(1, r);
  EXPECT_EQ(0, memcmp(player->page(1), r, PB));
}

TEST_F(ImageTest, CutLeavesTheOperationTornAndTheImageKeepsIt) {
  ASSERT_EQ(1, player->open_image(path.c_str(), why, sizeof why)) << why;
  std::vector<uint8_t> z(PB, 0x00);
  player->faults.cut = 4;  // erase, program, program, then the cut in this erase
  d.intro();
  d.erase(128);
  d.program(128, z.data());
  d.program(136, z.data());
  for (uint32_t p = 129; p < 144; p++) memset(player->page(p), 0, PB);
  d.erase(128);
  EXPECT_TRUE(player->silent());
  EXPECT_FALSE(d.ready());
  d.program(150, z.data());
  iobus_detach_all();
  player.reset();

  EmulatedPlayer after(BASE);
  ASSERT_EQ(1, after.open_image(path.c_str(), why, sizeof why)) << why;
  for (uint32_t p = 128; p < 136; p++) EXPECT_TRUE(all_ff(after.page(p), PB)) << p;
  for (uint32_t p = 136; p < 144; p++) EXPECT_EQ(0, after.page(p)[0]) << p;
}

TEST_F(PlayerTest, CutDuringProgramLeavesHalfThePage) {
  std::vector<uint8_t> z(PB, 0x00);
  player->faults.cut = 1;
  d.intro();
  d.program(64, z.data());
  EXPECT_TRUE(player->silent());
  const uint8_t *p = player->page(64);
  for (uint32_t i = 0; i < PB; i++) ASSERT_EQ(i < PB / 2 ? 0x00 : 0xFF, p[i]) << i;
  EXPECT_EQ(EMU_STATUS_SILENT, d.status());
}

TEST(FaultSpec, ParsesEachKindAndRejectsBadOnes) {
  struct Case {
    const char *spec;
    int ok;
    const char *reason;
  } cases[] = {
      {"unplugged", 1, nullptr},       {"never-ready", 1, nullptr},
      {"flaky:3", 1, nullptr},         {"die-after:0", 1, nullptr},
      {"corrupt-dir", 1, nullptr},     {"cut:120", 1, nullptr},
      {"flaky:0", 0, "flaky"},         {"flaky", 0, "whole number"},
      {"cut:x", 0, "whole number"},    {"cut:12x", 0, "whole number"},
      {"cut:-1", 0, "whole number"},   {"die-after:99999999999999999999", 0, "whole number"},
      {"unplugged:2", 0, "no number"}, {"power", 0, "unknown fault 'power'"},
      {"", 0, "unknown fault"},
  };
  for (const Case &c : cases) {
    EmuFaults f;
    char why[256] = "";
    EXPECT_EQ(c.ok, emu_parse_fault(c.spec, &f, why, sizeof why)) << c.spec;
    if (c.reason) {
      EXPECT_NE(nullptr, strstr(why, c.reason)) << c.spec << ": " << why;
    }
  }
  EmulatedPlayer p;
  char why[256];
  ASSERT_EQ(1, p.add_fault("flaky:3", why, sizeof why));
  ASSERT_EQ(1, p.add_fault("cut:120", why, sizeof why));
  ASSERT_EQ(1, p.add_fault("die-after:7", why, sizeof why));
  ASSERT_EQ(1, p.add_fault("unplugged", why, sizeof why));
  ASSERT_EQ(1, p.add_fault("never-ready", why, sizeof why));
  ASSERT_EQ(1, p.add_fault("corrupt-dir", why, sizeof why));
  EXPECT_EQ(3, p.faults.flaky);
  EXPECT_EQ(120, p.faults.cut);
  EXPECT_EQ(7, p.faults.die_after);
  EXPECT_TRUE(p.faults.unplugged && p.faults.never_ready && p.faults.corrupt_dir);
}

}  // namespace
