// Test support of the emulated player's tests: a driver that speaks the
// link's write and read patterns on the bus, and the fixture of a player on
// 0x378 with a still fake clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "emulator/player.h"
#include "platform/clock.h"
#include "platform/iobus.h"
#include "platform/test_support.h"

// Drives the player purely through port accesses: each Driver operation comes down to writes at
// base and base + 2 and reads at base + 1. A page operation selects 0xAB for the chip, 0xA1 for
// the command and 0xA2 for the address, then 0xA3 to send bytes or 0xA0 to fetch them. The player
// answers only after intro(), so tests call that first and then compare what the bus returns with
// the player's own pages and counters.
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
  // The session opens only when 0x55 and 0xAA follow their selections; a wrong value leaves the
  // player closed.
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
    // The limit counts reads, not time, so a player that is never ready still ends the loop; one
    // ready at once gives 1.
    for (long i = 1; i <= limit; i++)
      if (ready()) return i;
    return -1;
  }
  void chip_and_command(uint32_t n, uint8_t cmd) {
    select(0xAB);
    // Page 40000 (0x9C40) splits into chip 2, then low byte 0x40 and middle bits 0x1C.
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
      // Each change of the control line carries one byte, so a burst takes half the control writes
      // value() would.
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
    // The top status line arrives inverted and the bits reversed: 0x87 and 0x78 give 0xF0 here,
    // which the loop turns into 0x0F.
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
inline std::vector<uint8_t> pattern(uint32_t seed) {
  return content(PB, seed);
}

inline bool all_ff(const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (p[i] != 0xFF) return false;
  return true;
}

// The length must be even, as bytes are taken in little-endian pairs.
inline unsigned word_sum(const uint8_t *p, size_t bytes) {
  unsigned s = 0;
  for (size_t i = 0; i < bytes; i += 2) s += p[i] | (p[i + 1] << 8);
  return s & 0xFFFF;
}

inline unsigned get16(const uint8_t *p) {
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
