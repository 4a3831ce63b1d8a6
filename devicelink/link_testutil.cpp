// Test support for the device link.
#include "devicelink/link_testutil.h"

#include "devicelink/byteorder.h"
#include "devicelink/progress.h"
#include "platform/iobus.h"

// Decodes the writes logged by a recording port and, in the other direction, answers status reads
// as a player holding given blocks would. decode_cycles groups raw writes into cycles;
// page_commands and bursts then search that list for their patterns. serve_stores works out each
// answer from the read's number alone, so one status read too many or too few shifts all that
// follow. LinkTest joins the port, the link and this list of progress calls.
std::vector<std::pair<int, int>> g_refresh_calls;

static void record_refresh(int fait, int afaire) {
  g_refresh_calls.emplace_back(fait, afaire);
}

std::vector<Cycle> decode_cycles(const RecordingPort &port) {
  std::vector<std::pair<int, uint8_t>> w = port.writes();
  std::vector<Cycle> out;
  size_t i = 0;
  auto is = [&](size_t k, int reg, int v) {
    return k < w.size() && w[k].first == reg && (v < 0 || w[k].second == v);
  };
  while (i < w.size()) {
    // The two fixed patterns are tried before the burst one, which accepts any value on register 2
    // and would otherwise swallow the start of a select or value cycle.
    if (is(i, 0, -1) && is(i + 1, 2, 0x0C) && is(i + 2, 2, 0x04)) {
      out.push_back({Cycle::SELECT, 0, w[i].second});
      i += 3;
    } else if (is(i, 0, -1) && is(i + 1, 2, 0x00) && is(i + 2, 2, 0x04)) {
      out.push_back({Cycle::VALUE, 0, w[i].second});
      i += 3;
    } else if (is(i, 0, -1) && is(i + 1, 2, -1)) {
      out.push_back({Cycle::BURST, 0, w[i].second});
      i += 2;
    } else {
      out.push_back({Cycle::RAW, w[i].first, w[i].second});
      i += 1;
    }
  }
  return out;
}

std::vector<PageCommand> page_commands(const RecordingPort &port) {
  std::vector<Cycle> c = decode_cycles(port);
  std::vector<PageCommand> out;
  auto sel = [&](size_t k, uint8_t code) {
    return k < c.size() && c[k].kind == Cycle::SELECT && c[k].value == code;
  };
  auto val = [&](size_t k) { return k < c.size() && c[k].kind == Cycle::VALUE; };
  for (size_t i = 0; i + 7 < c.size(); i++) {
    if (!(sel(i, 0xAB) && val(i + 1) && sel(i + 2, 0xA1) && val(i + 3) && sel(i + 4, 0xA2)))
      continue;
    uint8_t cmd = c[i + 3].value;
    unsigned hi = c[i + 1].value;
    size_t a = i + 5;
    if (cmd != 0x60) a++;  // program and read send the byte in the page first
    if (!val(a) || !val(a + 1)) continue;
    // The low part of the page number comes first: values 3 then 2, with hi at 1, give 16384 + 512
    // + 3 = page 16899.
    out.push_back({cmd, (hi << 14) | (static_cast<unsigned>(c[a + 1].value) << 8) | c[a].value});
  }
  return out;
}

std::vector<std::vector<uint8_t>> bursts(const RecordingPort &port) {
  std::vector<Cycle> c = decode_cycles(port);
  std::vector<std::vector<uint8_t>> out;
  for (size_t i = 0; i < c.size(); i++) {
    if (c[i].kind != Cycle::SELECT || c[i].value != 0xA3) continue;
    std::vector<uint8_t> b;
    // A select with no burst cycle after it still adds an empty vector.
    for (size_t k = i + 1; k < c.size() && c[k].kind == Cycle::BURST && b.size() < 528; k++)
      b.push_back(c[k].value);
    out.push_back(b);
  }
  return out;
}

static uint8_t reverse_bits(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; i++)
    if (b & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
  return r;
}

// The sample's top bit is inverted and 0x08 stays set: byte 0x01 reverses to 0x80, so its first
// sample is 0x88 and its second 0x08.
uint8_t nibble_status(uint8_t b, bool high) {
  uint8_t v = reverse_bits(b);
  if (!high) return static_cast<uint8_t>((((v & 0x0F) ^ 0x08) << 4) | 0x08);
  return static_cast<uint8_t>(((v & 0xF0) ^ 0x80) | 0x08);
}

void serve_blocks(RecordingPort &port, std::vector<std::vector<uint8_t>> blocks) {
  serve_stores(port, std::move(blocks), 0);
}

void serve_stores(RecordingPort &port, std::vector<std::vector<uint8_t>> blocks, long write_reads) {
  // Per page: one ready wait, 528 nibble reads of two samples, one ready wait.
  constexpr long PER_PAGE = 1 + 528 * 2 + 1;
  constexpr long PER_BLOCK = 64 * PER_PAGE;
  // Each page's end record carries the checksum of its bytes, as a player's does.
  std::vector<std::vector<uint16_t>> sums;
  // The sums are taken before the blocks are moved into the lambda, and read all 32768 bytes of
  // each block.
  for (const std::vector<uint8_t> &blk : blocks) {
    std::vector<uint16_t> &s = sums.emplace_back();
    for (int pg = 0; pg < 64; pg++) s.push_back(negated_word_sum(blk.data() + pg * 512, 256));
  }
  port.set_status_function([blocks = std::move(blocks), sums = std::move(sums),
                            write_reads](long r) -> uint8_t {
    const long period = write_reads + PER_BLOCK;
    size_t blk = static_cast<size_t>(r / period);
    if (blk >= blocks.size()) blk = blocks.size() - 1;
    // Negative during the store's write. With write_reads 10, read 12 gives 2: page 0, j 2, nib 1,
    // so the second sample of byte 0.
    long in_block = r % period - write_reads;
    if (in_block < 0) return 0x08;  // the store's write: always ready
    long page = in_block / PER_PAGE;
    long j = in_block % PER_PAGE;
    if (j == 0 || j == PER_PAGE - 1) return 0x08;
    long nib = j - 1;
    long byte = nib / 2;
    uint8_t b = 0;
    if (byte < 512)
      b = blocks[blk][static_cast<size_t>(page * 512 + byte)];
    else if (byte == 512 + 0xC || byte == 512 + 0xD)
      b = static_cast<uint8_t>(sums[blk][static_cast<size_t>(page)] >> (byte == 512 + 0xC ? 0 : 8));
    return nibble_status(b, nib % 2 == 1);
  });
}

LinkTest::LinkTest() {
  // Attached before the link is set up, so that Set and Initialize already find the recording port
  // on the bus.
  iobus_attach(0x378, 3, &port);
  IODELAY_1 = 0;
  IODELAY_2 = 0;
  last_error[0] = 0;
  g_refresh_calls.clear();
  set_progress_hook(record_refresh);
  rio = new CRio;
  rio->Set(0x378);
  rio->Initialize();
}

LinkTest::~LinkTest() {
  // The link goes first, while the port member it was set to still exists.
  delete rio;
  set_progress_hook(nullptr);
  IODELAY_1 = 0;
  IODELAY_2 = 0;
}
