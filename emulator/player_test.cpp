// The emulated player driven through the I/O bus with the link's exact port
// patterns: NAND semantics, protocol decoding, timing and faults.
#include "emulator/player.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulator/player_testutil.h"
#include "platform/clock.h"
#include "platform/iobus.h"
#include "platform/test_support.h"

namespace {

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

// The link's pacing reads, taken in one call, count as that many single
// reads: every access counted, each one's microsecond charged with real
// timing, and a player set to die among them dead at its own access.
TEST_F(PlayerTest, PacingReadsInOneCallActAsSingleReads) {
  struct Case {
    const char *what;
    bool real;
    long die_in;  // accesses from now until the player dies (-1: never)
  } cases[] = {
      {"instant timing", false, -1}, {"real timing", true, -1}, {"dies among them", false, 700}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CountingClock cc;
    cc.set_auto_step(0);
    set_clock(&cc);
    player->set_real_timing(c.real);
    d.intro();
    if (c.die_in >= 0) player->faults.die_after = player->accesses() + c.die_in;
    const long a0 = player->accesses();
    const uint64_t t0 = cc.now_ns();
    inportb_repeat(BASE + 1, 1500);
    EXPECT_EQ(a0 + 1500, player->accesses());
    EXPECT_EQ(c.die_in >= 0, player->silent());
    const uint64_t spent = cc.now_ns() - t0;
    if (c.real) {
      EXPECT_GE(spent, 1000000u);  // whole milliseconds are slept as they fill
      EXPECT_LE(spent, 1500000u);
    } else {
      EXPECT_EQ(0u, spent);
    }
    set_clock(&clock);
  }
}

// A run of nibble reads answered in one call is the same accesses as the
// bus makes one by one: the same bytes, the same count, the same time, and
// faults that strike at the same access.
TEST_F(PlayerTest, NibbleRunsInOneCallActAsSingleAccesses) {
  struct Case {
    const char *what;
    bool real;
    long noise;   // every Nth byte sent loses a bit (0: none)
    long die_in;  // accesses from the read's start until the player dies (-1: never)
    uint32_t bytes;
  } cases[] = {
      {"instant timing", false, 0, -1, PB},  {"past the page's end", false, 0, -1, PB + 8},
      {"real timing", true, 0, -1, PB},      {"noise", false, 7, -1, PB},
      {"dies mid-page", false, 0, 1500, PB},
  };
  const uint16_t OTHER = 0x278;
  const std::vector<uint8_t> w = pattern(5);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Two players holding the same page: one read through its own run, the
    // other through the bus's access-by-access way.
    EmulatedPlayer alone(OTHER);
    ASSERT_EQ(1, iobus_attach(OTHER, 3, &alone));
    CountingClock cc;
    cc.set_auto_step(0);
    set_clock(&cc);
    uint64_t spent[2];
    long accesses[2];
    std::vector<uint8_t> got[2];
    EmulatedPlayer *players[2] = {player.get(), &alone};
    for (int k = 0; k < 2; k++) {
      EmulatedPlayer &p = *players[k];
      Driver dk;
      dk.base = k == 0 ? BASE : OTHER;
      dk.intro();
      dk.program(19200, w.data());
      ASSERT_GT(dk.wait(), 0);
      p.set_real_timing(c.real);
      p.faults.noise = c.noise;
      dk.read_setup(19200);
      ASSERT_GT(dk.wait(), 0);
      dk.select(0xA0);
      if (c.die_in >= 0) p.faults.die_after = p.accesses() + c.die_in;
      const long a0 = p.accesses();
      const uint64_t t0 = cc.now_ns();
      got[k].assign(2 * c.bytes, 0);
      // In two runs: the first ends mid-page.
      for (uint32_t at = 0, run = 100; at < c.bytes; at += run, run = c.bytes - at) {
        if (k == 0)
          strobe_samples(BASE + 2, 0x00, 0x04, BASE + 1, 3, got[k].data() + 2 * at, run);
        else
          p.PortDevice::strobe_samples(OTHER + 2, 0x00, 0x04, OTHER + 1, 3, got[k].data() + 2 * at,
                                       run);
      }
      accesses[k] = p.accesses() - a0;
      spent[k] = cc.now_ns() - t0;
    }
    EXPECT_EQ(got[1], got[0]);
    EXPECT_EQ(accesses[1], accesses[0]);
    EXPECT_EQ(static_cast<long>(c.bytes) * (4 + 2 * 3), accesses[0]);
    EXPECT_EQ(spent[1], spent[0]);
    EXPECT_EQ(c.die_in >= 0, player->silent());
    set_clock(&clock);
    iobus_detach_all();
    ASSERT_EQ(1, iobus_attach(BASE, 3, player.get()));
  }
}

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

}  // namespace
