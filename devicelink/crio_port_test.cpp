// Port signalling and block transfer, checked access by access.
#include <cstring>
#include <vector>

#include "devicelink/link_testutil.h"
#include "platform/headless.h"
#include "platform/iobus.h"

namespace {

using W = std::pair<int, uint8_t>;
constexpr int DATA = 0, CTRL = 2;

std::vector<W> select_w(uint8_t c) {
  return {{DATA, c}, {CTRL, 0x0C}, {CTRL, 0x04}};
}
std::vector<W> value_w(uint8_t v) {
  return {{DATA, v}, {CTRL, 0x00}, {CTRL, 0x04}};
}

std::vector<W> cat(std::initializer_list<std::vector<W>> parts) {
  std::vector<W> out;
  for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The opening sequence as writes (status reads are not writes).
std::vector<W> intro_writes() {
  return cat({{{CTRL, 0x04}},
              select_w(0xA8),
              {{CTRL, 0x00}, {CTRL, 0x04}},
              select_w(0xAD),
              value_w(0x55),
              select_w(0xAE),
              value_w(0xAA),
              select_w(0xA8),
              {{CTRL, 0x00}, {CTRL, 0x04}}});
}

std::vector<W> slice(const std::vector<W> &w, size_t from, size_t n) {
  if (from > w.size()) return {};
  return std::vector<W>(w.begin() + from, w.begin() + std::min(w.size(), from + n));
}

using PortTest = LinkTest;

TEST_F(PortTest, SetTouchesNoPortAndDerivesTheRegisters) {
  EXPECT_EQ(1, rio->Set(0x3BC));
  EXPECT_EQ(0x3BC, rio->m_iPortBase);
  EXPECT_EQ(0x3BC, rio->m_iPortData);
  EXPECT_EQ(0x3BD, rio->m_iPortStatus);
  EXPECT_EQ(0x3BE, rio->m_iPortControl);
  EXPECT_TRUE(port.log.empty());
}

TEST_F(PortTest, OpeningSequenceWithoutDelaysIs23Writes) {
  rio->IOIntro();
  EXPECT_EQ(intro_writes(), port.writes());
  EXPECT_EQ(23u, port.writes().size());
  EXPECT_EQ(0, port.status_reads());
}

TEST_F(PortTest, OpeningSequenceDelaysSitAtTheInitPulses) {
  IODELAY_1 = 2;
  rio->IOIntro();
  // Positions (in the full log) of the status reads: two after each of the four pulse edges.
  std::vector<size_t> reads;
  for (size_t i = 0; i < port.log.size(); i++)
    if (!port.log[i].write) reads.push_back(i);
  EXPECT_EQ((std::vector<size_t>{5, 6, 8, 9, 26, 27, 29, 30}), reads);
  EXPECT_EQ(intro_writes(), port.writes());
}

TEST_F(PortTest, ClosingSequence) {
  rio->IOOutro();
  EXPECT_EQ(cat({select_w(0xAD), value_w(0xFF), {{DATA, 0x00}}}), port.writes());
}

TEST_F(PortTest, ReadyWaitReadsOnceWhenReady) {
  EXPECT_EQ(1, rio->WaitAck());
  EXPECT_EQ(1, port.status_reads());
}

TEST_F(PortTest, ReadyWaitConsultsTheClockBeforeEachRead) {
  // Each status read lets 11 ms pass, so tick k is reached after k reads: a
  // wait that looks at the clock first makes exactly 18 reads.
  clock.set_auto_step(0);
  port.set_status_function([this](long) -> uint8_t {
    clock.advance(11000000);
    return 0x00;
  });
  EXPECT_EQ(0, rio->WaitAck());
  EXPECT_EQ(18, port.status_reads());
}

TEST_F(PortTest, FirstEraseOfBlockZeroByteForByte) {
  std::vector<uint8_t> buf(32768, 0);
  ASSERT_EQ(1, rio->Tx32KBlockRetry(buf.data(), 0, 0, 0));
  std::vector<W> expected = {{DATA, 0xAB}, {CTRL, 0x0C}, {CTRL, 0x04}, {DATA, 0x00}, {CTRL, 0x00},
                             {CTRL, 0x04}, {DATA, 0xA1}, {CTRL, 0x0C}, {CTRL, 0x04}, {DATA, 0x60},
                             {CTRL, 0x00}, {CTRL, 0x04}, {DATA, 0xA2}, {CTRL, 0x0C}, {CTRL, 0x04},
                             {DATA, 0x00}, {CTRL, 0x00}, {CTRL, 0x04}, {DATA, 0x00}, {CTRL, 0x00},
                             {CTRL, 0x04}, {DATA, 0xA1}, {CTRL, 0x0C}, {CTRL, 0x04}, {DATA, 0xD0},
                             {CTRL, 0x00}, {CTRL, 0x04}};
  EXPECT_EQ(expected, slice(port.writes(), 23, expected.size()));
  // Followed by the ready wait: the next access is a status read.
  const RecordingPort::Access &next = port.log[23 + expected.size()];
  EXPECT_FALSE(next.write);
  EXPECT_EQ(0x379, next.port);
}

TEST_F(PortTest, StatusPollIs100And100Reads) {
  std::vector<uint8_t> buf(32768, 0);
  ASSERT_EQ(1, rio->Tx32KBlockRetry(buf.data(), 0, 0, 0));
  // After the first erase (23 + 27 writes) and its ready wait (one read).
  size_t i = 23 + 27 + 1;
  auto w = [&](uint8_t reg, uint8_t v) {
    const RecordingPort::Access &a = port.log.at(i++);
    return a.write && a.port == 0x378 + reg && a.value == v;
  };
  ASSERT_FALSE(port.log.at(i - 1).write);
  EXPECT_TRUE(w(0, 0xA1) && w(2, 0x0C) && w(2, 0x04));
  EXPECT_TRUE(w(0, 0x70) && w(2, 0x00) && w(2, 0x04));
  EXPECT_TRUE(w(0, 0xA0) && w(2, 0x0C) && w(2, 0x04));
  EXPECT_TRUE(w(2, 0x00));
  for (int k = 0; k < 100; k++) EXPECT_FALSE(port.log.at(i++).write) << k;
  EXPECT_TRUE(w(2, 0x04));
  for (int k = 0; k < 100; k++) EXPECT_FALSE(port.log.at(i++).write) << k;
  EXPECT_TRUE(port.log.at(i).write);  // the next erase begins
}

TEST_F(PortTest, BurstAlternatesInitAndReadsStatusOncePerByte) {
  std::vector<uint8_t> buf = content(32768, 7);
  ASSERT_EQ(1, rio->Tx32KBlockRetry(buf.data(), 5, 4, 6));
  // Find the first burst: DATA A3 selected, then 528 x (DATA, CONTROL, status read).
  size_t i = 0;
  for (; i + 2 < port.log.size(); i++)
    if (port.log[i].write && port.log[i].port == 0x378 && port.log[i].value == 0xA3 &&
        port.log[i + 1].value == 0x0C)
      break;
  i += 3;
  for (int b = 0; b < 528; b++) {
    const auto &d = port.log.at(i++);
    const auto &c = port.log.at(i++);
    const auto &s = port.log.at(i++);
    ASSERT_TRUE(d.write && d.port == 0x378) << b;
    if (b < 512) {
      EXPECT_EQ(buf[b], d.value) << b;
    }
    ASSERT_TRUE(c.write && c.port == 0x37A) << b;
    EXPECT_EQ((b % 2) ? 0x04 : 0x00, c.value) << b;
    ASSERT_TRUE(!s.write && s.port == 0x379) << b;
  }
  // Then the program confirm: the burst left CONTROL at 0x04.
  EXPECT_EQ(0xA1, port.log.at(i).value);
}

TEST_F(PortTest, EndRecordOfAMiddleBlock) {
  std::vector<uint8_t> buf(32768, 0);
  // Word 0xEDCC makes the first page's checksum 0x1234.
  buf[0] = 0xCC;
  buf[1] = 0xED;
  ASSERT_EQ(1, rio->Tx32KBlockRetry(buf.data(), 300, 299, 301));
  auto b = bursts(port);
  ASSERT_EQ(64u, b.size());
  std::vector<uint8_t> rec(b[0].begin() + 512, b[0].end());
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x40, 0x4B, 0x00, 0x01, 0x01, 0x00, 0xC0, 0x4A, 0x00, 0x01,
                                  0x01, 0x34, 0x12, 0x00, 0x2B}),
            rec);
  // Same neighbours on every page; only the checksum differs (zero page: 0).
  std::vector<uint8_t> rec1(b[1].begin() + 512, b[1].end());
  rec[12] = rec[13] = 0x00;
  EXPECT_EQ(rec, rec1);
}

TEST_F(PortTest, EndRecordWithoutNeighboursAndPageChecksums) {
  std::vector<uint8_t> buf(32768, 0xFF);
  std::memset(buf.data() + 512, 0x00, 512);  // page 1 all zero
  ASSERT_EQ(1, rio->Tx32KBlockRetry(buf.data(), 7, 0xFFFF, 0xFFFF));
  auto b = bursts(port);
  ASSERT_EQ(64u, b.size());
  std::vector<uint8_t> ff_page(b[0].begin() + 512, b[0].end());
  std::vector<uint8_t> zero_page(b[1].begin() + 512, b[1].end());
  std::vector<uint8_t> none(12, 0xFF);
  auto with = [&](uint8_t lo, uint8_t hi) {
    std::vector<uint8_t> r = none;
    r.insert(r.end(), {lo, hi, 0xFF, 0xFF});
    return r;
  };
  EXPECT_EQ(with(0x00, 0x01), ff_page);    // 256 words 0xFFFF: checksum 0x0100
  EXPECT_EQ(with(0x00, 0x00), zero_page);  // all zero: 0x0000
}

TEST_F(PortTest, WriteAddressesEraseUnitsThenPages) {
  std::vector<uint8_t> buf(32768, 0);
  ASSERT_EQ(1, rio->Tx32KBlockRetry(buf.data(), 300, 0xFFFF, 0xFFFF));
  auto cmds = page_commands(port);
  ASSERT_EQ(68u, cmds.size());
  for (int u = 0; u < 4; u++) {
    EXPECT_EQ(0x60, cmds[u].cmd);
    EXPECT_EQ(19200u + 16 * u, cmds[u].page);
  }
  for (int p = 0; p < 64; p++) {
    EXPECT_EQ(0x80, cmds[4 + p].cmd);
    EXPECT_EQ(19200u + p, cmds[4 + p].page);
  }
}

TEST_F(PortTest, ReadAddressesBlock300AsHi1Mid0BLo0) {
  std::vector<uint8_t> buf(32768);
  // The port's constant status carries no matching end records: read whole, unchecked.
  ASSERT_EQ(2, rio->Rx32KBlockRetry(buf.data(), 300));
  std::vector<W> expected = cat({select_w(0xAB), value_w(0x01), select_w(0xA1), value_w(0x00),
                                 select_w(0xA2), value_w(0x00), value_w(0x00), value_w(0x0B)});
  EXPECT_EQ(expected, slice(port.writes(), 23, expected.size()));
  auto cmds = page_commands(port);
  ASSERT_EQ(64u, cmds.size());
  for (int p = 0; p < 64; p++) EXPECT_EQ(19200u + p, cmds[p].page);
}

TEST_F(PortTest, NibbleReadDecodesAndReversesBits) {
  // Status reads of page 0: the ready wait, then s1 and s2 of byte 0.
  port.set_status_function([](long n) -> uint8_t {
    if (n == 1) return 0x87;
    if (n == 2) return 0x78;
    return 0x08;
  });
  std::vector<uint8_t> buf(32768);
  ASSERT_EQ(2, rio->Rx32KBlockRetry(buf.data(), 0));
  EXPECT_EQ(0x0F, buf[0]);
}

TEST_F(PortTest, NibbleReadPattern) {
  IODELAY_2 = 2;
  std::vector<uint8_t> buf(32768);
  ASSERT_EQ(2, rio->Rx32KBlockRetry(buf.data(), 0));
  // After the page's command and ready wait, select A0, then per byte:
  // CONTROL 00, 2 delay reads, sample, CONTROL 04, 2 delay reads, sample.
  size_t i = 0;
  for (; i < port.log.size(); i++)
    if (port.log[i].write && port.log[i].port == 0x378 && port.log[i].value == 0xA0) break;
  i += 3;
  for (int b = 0; b < 528; b++) {
    ASSERT_TRUE(port.log.at(i).write && port.log.at(i).value == 0x00) << b;
    i++;
    for (int k = 0; k < 3; k++) ASSERT_FALSE(port.log.at(i++).write) << b;
    ASSERT_TRUE(port.log.at(i).write && port.log.at(i).value == 0x04) << b;
    i++;
    for (int k = 0; k < 3; k++) ASSERT_FALSE(port.log.at(i++).write) << b;
  }
  EXPECT_FALSE(port.log.at(i).write);  // the closing ready wait
  EXPECT_EQ(64 * (1 + 528 * 6 + 1), port.status_reads());
}

TEST_F(PortTest, ServedBlockReadsBackExactly) {
  std::vector<uint8_t> block = content(32768, 3);
  serve_blocks(port, {block});
  std::vector<uint8_t> buf(32768);
  ASSERT_EQ(1, rio->Rx32KBlockRetry(buf.data(), 9));
  EXPECT_EQ(block, buf);
}

struct RetryCase {
  bool write;
  const char *text;
};

class RetryTest : public LinkTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryTest, NeverReadyFailsAfterThreeAttemptsAndThreePauses) {
  port.status_default = 0x00;
  std::vector<uint8_t> buf(32768);
  uint64_t t0 = clock.now_ns();
  int ok = GetParam().write ? rio->Tx32KBlock(buf.data(), 0, 0, 0) : rio->Rx32KBlock(buf.data(), 0);
  uint64_t elapsed = clock.now_ns() - t0;
  EXPECT_EQ(0, ok);
  EXPECT_STREQ(GetParam().text, last_error);
  EXPECT_STREQ(GetParam().text, rio->m_szError);
  // Six waits of 18 ticks (three ready timeouts, three pauses), on the fake clock.
  const uint64_t tick = 1000000000ull / 91;
  EXPECT_GE(elapsed, 108 * tick);
  EXPECT_LT(elapsed, 112 * tick);
  // Three opening sequences, each followed at once by the first command.
  int intros = 0;
  auto c = decode_cycles(port);
  for (size_t i = 0; i + 1 < c.size(); i++)
    if (c[i].kind == Cycle::SELECT && c[i].value == 0xAE) intros++;
  EXPECT_EQ(3, intros);
  EXPECT_EQ(3u, page_commands(port).size());
}

INSTANTIATE_TEST_SUITE_P(Both, RetryTest,
                         ::testing::Values(RetryCase{true, "too many retries for tx block"},
                                           RetryCase{false, "too many retries for rx block"}));

TEST_F(PortTest, SecondAttemptSucceedsAfterOneTimeout) {
  // Not ready before tick 20: the first attempt's first ready wait gives up at
  // tick 18, the pause runs to tick 36.
  port.set_status_function([](long) -> uint8_t { return dos::clock() >= 20 ? 0x08 : 0x00; });
  std::vector<uint8_t> buf(32768, 0);
  EXPECT_EQ(1, rio->Tx32KBlock(buf.data(), 2, 0xFFFF, 0xFFFF));
  auto cmds = page_commands(port);
  // The failed attempt's one erase command, then the whole block again from its first erase.
  ASSERT_EQ(1u + 68u, cmds.size());
  EXPECT_EQ(0x60, cmds[1].cmd);
  EXPECT_EQ(128u, cmds[1].page);
}

TEST_F(PortTest, ReadyWaitsAndRetryPausesShowTheScreenWhenDue) {
  // A transfer's picture reaches the terminal from the waits, at most once per 1/70 s.
  long shown = headless::presents();
  clock.advance(20000000);
  rio->WaitAck();
  EXPECT_EQ(shown + 1, headless::presents());
  rio->WaitAck();
  EXPECT_EQ(shown + 1, headless::presents());
  // A failed attempt, then the 18-tick pause (about 0.2 s): shown about 14 times.
  shown = headless::presents();
  uint64_t start = clock.now_ns();
  long from = dos::clock();
  port.set_status_function(
      [from](long) -> uint8_t { return dos::clock() >= from + 20 ? 0x08 : 0x00; });
  std::vector<uint8_t> buf(32768, 0);
  ASSERT_EQ(1, rio->Tx32KBlock(buf.data(), 2, 0xFFFF, 0xFFFF));
  EXPECT_GE(headless::presents() - shown, 12);
  EXPECT_LE(headless::presents() - shown,
            static_cast<long>((clock.now_ns() - start) / (1000000000ull / 70)) + 1);
}

class NoAccess : public RecordingPort {
 public:
  using RecordingPort::RecordingPort;
  int open(char *why, size_t n) override {
    snprintf(why, n, "/dev/parport0: Permission denied");
    return 0;
  }
};

TEST_F(PortTest, UnreachablePortIsNamedWithoutTraffic) {
  std::vector<uint8_t> buf(32768);
  iobus_detach_all();
  uint64_t t0 = clock.now_ns();
  EXPECT_EQ(0, rio->Rx32KBlock(buf.data(), 0));
  EXPECT_STREQ("cannot access LPT port 0x378: no parallel port at this address", last_error);
  EXPECT_EQ(CRIO_ERROR_NOPORT, rio->m_iIDError);
  EXPECT_LT(clock.now_ns() - t0, 1000000000ull / 91);  // no retries, no pauses

  NoAccess denied(0x278);
  iobus_attach(0x278, 3, &denied);
  rio->Set(0x278);
  EXPECT_EQ(0, rio->Tx32KBlock(buf.data(), 0, 0, 0));
  EXPECT_STREQ("cannot access LPT port 0x278: /dev/parport0: Permission denied", last_error);
  EXPECT_EQ(CRIO_ERROR_IOPRERM, rio->m_iIDError);
  EXPECT_TRUE(denied.log.empty());
  iobus_detach_all();
}

}  // namespace
