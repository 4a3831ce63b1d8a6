// Port signalling and 32K block transfer.
//
// Every exchange is built from a few patterns on the three registers:
// a select cycle picks a player register (DATA = code, CONTROL 0C then 04),
// a value cycle writes to it (DATA = value, CONTROL 00 then 04), a burst
// latches one byte per INIT edge, and a nibble read takes a byte in two
// halves from the status lines. Pacing is by status reads only.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "devicelink/byteorder.h"
#include "devicelink/crio.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/iobus.h"

int IODELAY_1;
int IODELAY_2;

namespace {

constexpr uint8_t CTRL_IDLE = 0x04;
constexpr uint8_t CTRL_SELECT = 0x0C;
constexpr uint8_t CTRL_INIT = 0x00;
constexpr uint8_t STATUS_READY = 0x08;

// Player registers, by select code.
constexpr uint8_t REG_8192KBLOCK = 0xAB;
constexpr uint8_t REG_COMMAND = 0xA1;
constexpr uint8_t REG_ADDRESS = 0xA2;
constexpr uint8_t REG_WRITE = 0xA3;
constexpr uint8_t REG_READ = 0xA0;

constexpr uint8_t CMD_ERASE = 0x60;
constexpr uint8_t CMD_ERASE_GO = 0xD0;
constexpr uint8_t CMD_PROGRAM = 0x80;
constexpr uint8_t CMD_PROGRAM_GO = 0x10;
constexpr uint8_t CMD_STATUS = 0x70;
constexpr uint8_t CMD_READ = 0x00;

constexpr int PAGES_PER_BLOCK = CRIO_SIZE_32KBLOCK / CRIO_SIZE_PAGE;
constexpr int PAGES_PER_ERASE = 16;
constexpr int ATTEMPTS = 3;
constexpr long WAIT_TICKS = 18;
// Whole reads of block 0 before its pages are judged: enough for noise on
// the link to miss each page once.
constexpr int DIR_READS = 8;

// Bit order reversal of a byte: the player sends its bits last first.
struct ReverseTable {
  uint8_t v[256];
  constexpr ReverseTable() : v() {
    for (int i = 0; i < 256; i++) {
      int r = 0;
      for (int b = 0; b < 8; b++)
        if (i & (1 << b)) r |= 0x80 >> b;
      v[i] = static_cast<uint8_t>(r);
    }
  }
};
constexpr ReverseTable REVERSED;

struct Port {
  uint16_t data, status, control;
};

Port port_of(const CRio &r) {
  return {static_cast<uint16_t>(r.m_iPortData), static_cast<uint16_t>(r.m_iPortStatus),
          static_cast<uint16_t>(r.m_iPortControl)};
}

void status_reads(const Port &p, int count) {
  inportb_repeat(p.status, count);
}

void select_cycle(const Port &p, uint8_t code) {
  outportb(p.data, code);
  outportb(p.control, CTRL_SELECT);
  outportb(p.control, CTRL_IDLE);
}

void value_cycle(const Port &p, uint8_t v) {
  outportb(p.data, v);
  outportb(p.control, CTRL_INIT);
  outportb(p.control, CTRL_IDLE);
}

void burst(const Port &p, const uint8_t *bytes, int count) {
  for (int i = 0; i < count; i++) {
    outportb(p.data, bytes[i]);
    outportb(p.control, (i & 1) ? CTRL_IDLE : CTRL_INIT);
    (void)inportb(p.status);
  }
}

// `count` bytes read in nibble mode: per byte an INIT strobe, the status
// sampled after each half (the bus makes the accesses in one go where the
// device can).
void nibble_reads(const Port &p, int delay, uint8_t *out, int count) {
  uint8_t samples[2 * CRIO_SIZE_PAGE];
  while (count > 0) {
    const int k = count < CRIO_SIZE_PAGE ? count : CRIO_SIZE_PAGE;
    strobe_samples(p.control, CTRL_INIT, CTRL_IDLE, p.status, delay, samples, k);
    for (int i = 0; i < k; i++) {
      const uint8_t s1 = samples[2 * i], s2 = samples[2 * i + 1];
      // Low half from the first sample, high half from the second; BUSY arrives inverted.
      const uint8_t v = static_cast<uint8_t>(((s1 >> 4) ^ 0x08) | ((s2 & 0xF0) ^ 0x80));
      out[i] = REVERSED.v[v];
    }
    out += k;
    count -= k;
  }
}

// The INIT pulse with IODELAY_1 status reads on either side.
void init_pulse(const Port &p) {
  outportb(p.control, CTRL_INIT);
  status_reads(p, IODELAY_1);
  outportb(p.control, CTRL_IDLE);
  status_reads(p, IODELAY_1);
}

// After an erase or program: ask for the status byte and let it pass unsampled.
void status_poll(const Port &p) {
  select_cycle(p, REG_COMMAND);
  value_cycle(p, CMD_STATUS);
  select_cycle(p, REG_READ);
  outportb(p.control, CTRL_INIT);
  status_reads(p, 100);
  outportb(p.control, CTRL_IDLE);
  status_reads(p, 100);
}

// Select the 8192K block of page `n` and give the command.
void page_command(const Port &p, unsigned n, uint8_t cmd) {
  select_cycle(p, REG_8192KBLOCK);
  value_cycle(p, static_cast<uint8_t>(n >> 14));
  select_cycle(p, REG_COMMAND);
  value_cycle(p, cmd);
}

// Address bytes of page `n`, lowest first; pages also send the byte in the page (0).
void page_address(const Port &p, unsigned n, bool with_column) {
  select_cycle(p, REG_ADDRESS);
  if (with_column) value_cycle(p, 0x00);
  value_cycle(p, static_cast<uint8_t>(n & 0xFF));
  value_cycle(p, static_cast<uint8_t>((n >> 8) & 0x3F));
}

// The retry pause: sleeps on the clock rather than spinning, and keeps the
// screen shown meanwhile.
void pause_ticks(long ticks) {
  long until = dos::clock() + ticks;
  while (dos::clock() < until) {
    console_present_if_due();
    dos::clock_idle();
  }
}

// 1 when the `n` bytes at `p` are all 0xFF, as erased flash reads.
int all_erased(const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (p[i] != 0xFF) return 0;
  return 1;
}

// A port the platform cannot reach is named as such, not left to time out.
int reach_port(CRio &r) {
  char why[96];
  PortFault fault;
  if (iobus_reach(static_cast<uint16_t>(r.m_iPortBase), why, sizeof why, &fault)) return 1;
  r.LogError(fault == PORT_FAULT_NO_PORT ? CRIO_ERROR_NOPORT : CRIO_ERROR_IOPRERM,
             "cannot access LPT port 0x%X: %s", r.m_iPortBase, why);
  return 0;
}

}  // namespace

// The end record of a page, built from zero; 0xFFFF for prev or next means none.
void build_end_record(uint8_t *rec, unsigned prev, unsigned next, uint16_t checksum) {
  using E = CEnd512ByteBlock;
  memset(rec, 0, sizeof(E));
  uint8_t &next1 = rec[offsetof(E, m_ucPos8192KBlockNext1)];
  uint8_t &next2 = rec[offsetof(E, m_ucPos8192KBlockNext2)];
  uint8_t &prev1 = rec[offsetof(E, m_ucPos8192KBlockPrev1)];
  uint8_t &prev2 = rec[offsetof(E, m_ucPos8192KBlockPrev2)];
  if (next == CRIO_NONE) {
    put_le32(rec + offsetof(E, m_ulPos512ByteBlockNextMult256), 0xFFFFFFFFu);
    next1 = next2 = 0xFF;
  } else {
    put_le32(rec + offsetof(E, m_ulPos512ByteBlockNextMult256),
             static_cast<uint32_t>(next) * 16384u);
    next1 = next2 = static_cast<uint8_t>(next >> 8);
  }
  if (prev == CRIO_NONE) {
    put_le32(rec + offsetof(E, m_ulPos512ByteBlockPrevMult256), 0xFFFFFFFFu);
    prev1 = prev2 = 0xFF;
    put_le16(rec + offsetof(E, m_usPos32KBlockPrevMult256), 0xFFFF);
  } else {
    put_le32(rec + offsetof(E, m_ulPos512ByteBlockPrevMult256),
             static_cast<uint32_t>(prev) * 16384u);
    prev1 = prev2 = static_cast<uint8_t>(prev >> 8);
    put_le16(rec + offsetof(E, m_usPos32KBlockPrevMult256), static_cast<uint16_t>(prev * 256u));
  }
  put_le16(rec + offsetof(E, m_usChecksum), checksum);
}

int CRio::Set(int iPortBase) {
  m_iPortBase = iPortBase;
  m_iPortData = iPortBase;
  m_iPortStatus = iPortBase + 1;
  m_iPortControl = iPortBase + 2;
  return 1;
}

int CRio::WaitAck() {
  // A transfer's picture (the progress window, the detection box) reaches
  // the screen from here, also while a player that does not answer is
  // waited for.
  const Port p = port_of(*this);
  long until = dos::clock() + WAIT_TICKS;
  for (;;) {
    console_present_if_due();
    if (dos::clock() >= until) return 0;
    if (inportb(p.status) & STATUS_READY) return 1;
  }
}

int CRio::IOIntro() {
  const Port p = port_of(*this);
  outportb(p.control, CTRL_IDLE);
  select_cycle(p, 0xA8);
  init_pulse(p);
  select_cycle(p, 0xAD);
  value_cycle(p, 0x55);
  select_cycle(p, 0xAE);
  value_cycle(p, 0xAA);
  select_cycle(p, 0xA8);
  init_pulse(p);
  return 1;
}

int CRio::IOOutro() {
  const Port p = port_of(*this);
  select_cycle(p, 0xAD);
  value_cycle(p, 0xFF);
  outportb(p.data, 0x00);
  return 1;
}

int CRio::Tx32KBlockRetry(void *pv, unsigned uiPos32KBlock, unsigned uiPos32KBlockPrev,
                          unsigned uiPos32KBlockNext) {
  const Port p = port_of(*this);
  const uint8_t *data = static_cast<const uint8_t *>(pv);
  const unsigned first = uiPos32KBlock * PAGES_PER_BLOCK;
  IOIntro();
  for (int u = 0; u < PAGES_PER_BLOCK / PAGES_PER_ERASE; u++) {
    unsigned n = first + u * PAGES_PER_ERASE;
    page_command(p, n, CMD_ERASE);
    page_address(p, n, false);
    select_cycle(p, REG_COMMAND);
    value_cycle(p, CMD_ERASE_GO);
    if (!WaitAck()) return 0;
    status_poll(p);
  }
  for (int pg = 0; pg < PAGES_PER_BLOCK; pg++) {
    unsigned n = first + pg;
    const uint8_t *page = data + pg * CRIO_SIZE_PAGE;
    page_command(p, n, CMD_PROGRAM);
    page_address(p, n, true);
    select_cycle(p, REG_WRITE);
    uint8_t rec[sizeof(CEnd512ByteBlock)];
    build_end_record(rec, uiPos32KBlockPrev, uiPos32KBlockNext,
                     negated_word_sum(page, CRIO_SIZE_PAGE / 2));
    // 512 is even, so the INIT pattern runs on unbroken into the end record.
    burst(p, page, CRIO_SIZE_PAGE);
    burst(p, rec, sizeof rec);
    select_cycle(p, REG_COMMAND);
    value_cycle(p, CMD_PROGRAM_GO);
    if (!WaitAck()) return 0;
    status_poll(p);
  }
  return 1;
}

int CRio::Tx32KBlock(void *pv, unsigned uiPos32KBlock, unsigned uiPos32KBlockPrev,
                     unsigned uiPos32KBlockNext) {
  if (!reach_port(*this)) return 0;
  bool differs = false;
  for (int attempt = 0; attempt < ATTEMPTS; attempt++) {
    if (Tx32KBlockRetry(pv, uiPos32KBlock, uiPos32KBlockPrev, uiPos32KBlockNext)) {
      if (!m_iVerify) return 1;
      // Read back and compared: a block that does not keep what it was
      // sent is sent again, within the same attempts.
      std::unique_ptr<uint8_t[]> back(new (std::nothrow) uint8_t[CRIO_SIZE_32KBLOCK]);
      if (!back) {
        LogError(CRIO_ERROR_ALLOC, "new failed");
        return 0;
      }
      int got = Rx32KBlockRetry(back.get(), uiPos32KBlock);
      if (got == 0) {
        differs = false;
      } else if (got == 1 && memcmp(back.get(), pv, CRIO_SIZE_32KBLOCK) == 0) {
        return 1;
      } else {
        differs = true;
        if (m_lTxResends < LONG_MAX) m_lTxResends++;
      }
    }
    pause_ticks(WAIT_TICKS);
  }
  if (differs)
    LogError(CRIO_ERROR_TXBLOCKRETRY,
             "too many retries for tx block: it does not read back as written");
  else
    LogError(CRIO_ERROR_TXBLOCKRETRY, "too many retries for tx block");
  return 0;
}

int CRio::Rx32KBlockRetry(void *pv, unsigned uiPos32KBlock) {
  const Port p = port_of(*this);
  uint8_t *data = static_cast<uint8_t *>(pv);
  const unsigned first = uiPos32KBlock * PAGES_PER_BLOCK;
  const int delay = IODELAY_2;
  int matched = 1;
  int erased = 0;  // pages still erased, data and end record: never written
  m_ullRxPagesBad = 0;
  IOIntro();
  for (int pg = 0; pg < PAGES_PER_BLOCK; pg++) {
    unsigned n = first + pg;
    page_command(p, n, CMD_READ);
    page_address(p, n, true);
    if (!WaitAck()) return 0;
    select_cycle(p, REG_READ);
    uint8_t *page = data + pg * CRIO_SIZE_PAGE;
    nibble_reads(p, delay, page, CRIO_SIZE_PAGE);
    // The end record follows the data and carries the checksum of its bytes.
    uint8_t rec[sizeof(CEnd512ByteBlock)];
    nibble_reads(p, delay, rec, sizeof rec);
    if (all_erased(page, CRIO_SIZE_PAGE) && all_erased(rec, sizeof rec)) {
      erased++;
      m_ullRxPagesBad |= uint64_t(1) << pg;
    } else if (get_le16(rec + offsetof(CEnd512ByteBlock, m_usChecksum)) !=
               negated_word_sum(page, CRIO_SIZE_PAGE / 2)) {
      matched = 0;
      m_ullRxPagesBad |= uint64_t(1) << pg;
    }
    if (pg == 0) memcpy(m_aucRxEndFirst, rec, sizeof rec);
    if (!WaitAck()) return 0;
  }
  if (erased == PAGES_PER_BLOCK) return 3;
  // A block partly erased was cut while it was written: its bytes are not what was sent.
  return matched && erased == 0 ? 1 : 2;
}

int CRio::RxFirstPage(unsigned uiPos32KBlock, void *pvPage, void *pvRecord) {
  if (!reach_port(*this)) return 0;
  const Port p = port_of(*this);
  const unsigned n = uiPos32KBlock * PAGES_PER_BLOCK;
  const int delay = IODELAY_2;
  uint8_t *page = static_cast<uint8_t *>(pvPage);
  uint8_t *rec = static_cast<uint8_t *>(pvRecord);
  for (int attempt = 0; attempt < ATTEMPTS; attempt++) {
    IOIntro();
    page_command(p, n, CMD_READ);
    page_address(p, n, true);
    if (WaitAck()) {
      select_cycle(p, REG_READ);
      nibble_reads(p, delay, page, CRIO_SIZE_PAGE);
      nibble_reads(p, delay, rec, sizeof(CEnd512ByteBlock));
      if (WaitAck()) {
        bool erased = all_erased(page, CRIO_SIZE_PAGE) && all_erased(rec, sizeof(CEnd512ByteBlock));
        return !erased && get_le16(rec + offsetof(CEnd512ByteBlock, m_usChecksum)) ==
                              negated_word_sum(page, CRIO_SIZE_PAGE / 2)
                   ? 1
                   : 2;
      }
    }
    pause_ticks(WAIT_TICKS);
  }
  LogError(CRIO_ERROR_RXBLOCKRETRY, "too many retries for rx block");
  return 0;
}

int CRio::RxDirectoryBlock(void *pv) {
  m_iRxChecksumBad = 0;
  m_iRxErased = 0;
  if (!reach_port(*this)) return 0;
  // Each page is settled by the first attempt that brings it with a matching
  // checksum, or by two attempts that bring the same bytes: what the player
  // holds, damaged (a torn store, an erased page). Noise on the link changes
  // the bytes from one read to the next, so a page it hits settles later.
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[2 * CRIO_SIZE_32KBLOCK]);
  if (!bytes) {
    LogError(CRIO_ERROR_ALLOC, "new failed");
    return 0;
  }
  uint8_t *got_bytes = bytes.get();                    // this attempt's
  uint8_t *before = bytes.get() + CRIO_SIZE_32KBLOCK;  // a page's bytes last time it mismatched
  uint8_t *out = static_cast<uint8_t *>(pv);
  const uint64_t all = ~uint64_t(0);
  uint64_t open = all, seen = 0, stable_bad = 0;
  int timeouts = 0;
  for (int attempt = 0; attempt < DIR_READS && timeouts < ATTEMPTS; attempt++) {
    if (attempt > 0 && open != all && m_lRxRereads < LONG_MAX) m_lRxRereads++;
    int got = Rx32KBlockRetry(got_bytes, 0);
    if (got == 0) {
      timeouts++;
      pause_ticks(WAIT_TICKS);
      continue;
    }
    for (int pg = 0; pg < PAGES_PER_BLOCK; pg++) {
      const uint64_t bit = uint64_t(1) << pg;
      if (!(open & bit)) continue;
      uint8_t *page = got_bytes + pg * CRIO_SIZE_PAGE;
      uint8_t *old = before + pg * CRIO_SIZE_PAGE;
      const bool same = (seen & bit) && memcmp(page, old, CRIO_SIZE_PAGE) == 0;
      if (!(m_ullRxPagesBad & bit) || same) {
        memcpy(out + pg * CRIO_SIZE_PAGE, page, CRIO_SIZE_PAGE);
        open &= ~bit;
        if (m_ullRxPagesBad & bit) stable_bad |= bit;
      } else {
        memcpy(old, page, CRIO_SIZE_PAGE);
        seen |= bit;
      }
    }
    if (open == 0) {
      m_ullRxPagesBad = stable_bad;
      m_iRxChecksumBad = stable_bad != 0;
      m_iRxErased = got == 3;
      return 1;
    }
  }
  if (timeouts >= ATTEMPTS)
    LogError(CRIO_ERROR_RXBLOCKRETRY, "too many retries for rx block");
  else
    LogError(CRIO_ERROR_RXBLOCKRETRY,
             "the directory reads differently each time: the link (cable, port or link mode) "
             "is at fault, not the directory");
  return 0;
}

int CRio::Rx32KBlock(void *pv, unsigned uiPos32KBlock) {
  m_iRxChecksumBad = 0;
  m_iRxErased = 0;
  if (!reach_port(*this)) return 0;
  int got = 0;
  for (int attempt = 0; attempt < ATTEMPTS; attempt++) {
    if (got == 2 && m_lRxRereads < LONG_MAX) m_lRxRereads++;
    got = Rx32KBlockRetry(pv, uiPos32KBlock);
    if (got == 1) return 1;
    // An erased block reads the same every time: no checksum vouches for it.
    if (got == 3) {
      m_iRxErased = 1;
      m_iRxChecksumBad = 1;
      return 1;
    }
    pause_ticks(WAIT_TICKS);
  }
  // Every attempt disagreed with the checksums or timed out, the last one
  // whole: its bytes are the best there are, and the caller says they may be
  // damaged.
  if (got == 2) {
    m_iRxChecksumBad = 1;
    return 1;
  }
  LogError(CRIO_ERROR_RXBLOCKRETRY, "too many retries for rx block");
  return 0;
}
