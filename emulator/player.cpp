// The emulated player: port decoding, the NAND model and timing, on a flash
// mapped by emulator/image.cpp.
#include "emulator/player.h"

#include <cstring>
#include <vector>

#include "platform/clock.h"

namespace {

constexpr uint8_t REG_READ = 0xA0;
constexpr uint8_t REG_COMMAND = 0xA1;
constexpr uint8_t REG_ADDRESS = 0xA2;
constexpr uint8_t REG_WRITE = 0xA3;
constexpr uint8_t REG_STROBE = 0xA8;
constexpr uint8_t REG_CHIP = 0xAB;
constexpr uint8_t REG_KEY1 = 0xAD;
constexpr uint8_t REG_KEY2 = 0xAE;

constexpr int CMD_NONE = -1;
constexpr uint8_t NAND_STATUS_READY = 0xC0;  // not write-protected, ready, pass
constexpr uint8_t NAND_STATUS_BUSY = 0x80;
constexpr uint8_t STATUS_READY = 0x08;
constexpr uint64_t SLEEP_CHUNK_NS = 1000000;

// The status lines for the two halves of each byte. The link forms
// v = ((s1 >> 4) ^ 0x08) | ((s2 & 0xF0) ^ 0x80) and takes v bit-reversed as the
// byte, so for byte b with r = reverse(b): s1 carries r's low half in bits
// 4..7 with bit 7 inverted, s2 carries r's high half with bit 7 inverted.
struct NibbleLines {
  uint8_t lo[256];
  uint8_t hi[256];
};

constexpr NibbleLines make_nibble_lines() {
  NibbleLines t{};
  for (int b = 0; b < 256; b++) {
    int r = 0;
    for (int i = 0; i < 8; i++)
      if (b & (1 << i)) r |= 0x80 >> i;
    t.lo[b] = static_cast<uint8_t>((((r & 0x0F) ^ 0x08) << 4));
    t.hi[b] = static_cast<uint8_t>((r & 0xF0) ^ 0x80);
  }
  return t;
}

constexpr NibbleLines NIBBLE = make_nibble_lines();

// The opening sequence as select (S) and value (V) events; a value on 0xA8 is
// the bare pulse, whatever the data lines hold.
struct OpenStep {
  bool is_select;
  uint8_t reg;
  int v;  // -1: any
};

constexpr OpenStep OPENING[] = {
    {true, REG_STROBE, -1},  {false, REG_STROBE, -1}, {true, REG_KEY1, -1},
    {false, REG_KEY1, 0x55}, {true, REG_KEY2, -1},    {false, REG_KEY2, 0xAA},
    {true, REG_STROBE, -1},  {false, REG_STROBE, -1},
};
constexpr int OPENING_STEPS = sizeof(OPENING) / sizeof(OPENING[0]);

void put16(uint8_t *p, unsigned v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

void put32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  p[2] = static_cast<uint8_t>((v >> 16) & 0xFF);
  p[3] = static_cast<uint8_t>((v >> 24) & 0xFF);
}

// 0 minus the sum of the little-endian words in p[0 .. bytes-1], modulo 65536.
unsigned negated_word_sum(const uint8_t *p, size_t bytes) {
  unsigned sum = 0;
  for (size_t i = 0; i + 1 < bytes; i += 2) sum += p[i] | (p[i + 1] << 8);
  return (0x10000u - (sum & 0xFFFF)) & 0xFFFF;
}

// Directory block layout as the player stores it in 32K block 0.
constexpr size_t DIR_BYTES = 32768;
constexpr size_t DIR_HEADER = 512;
constexpr size_t DIR_AVAILABLE = 0x02;
constexpr size_t DIR_REMAINING = 0x06;
constexpr size_t DIR_TIME = 0x0A;
constexpr size_t DIR_CHECKSUM1 = 0x0E;
constexpr size_t DIR_CHECKSUM2 = 0x10;
constexpr size_t DIR_USAGE = 0x2000;
constexpr size_t DIR_USAGE_BYTES = 8192;
constexpr unsigned DIR_BLOCKS_AVAILABLE = 1024;
constexpr size_t END_CHECKSUM = 0x0C;

}  // namespace

EmulatedPlayer::EmulatedPlayer(uint16_t base, NoFlash) : base_(base), dead_(true) {
  memset(wbuf_, 0xFF, sizeof wbuf_);
  memset(rbuf_, 0xFF, sizeof rbuf_);
  memset(prog_, 0, sizeof prog_);
}

EmulatedPlayer::EmulatedPlayer(uint16_t base) : EmulatedPlayer(base, NoFlash{}) {
  if (emu_image_in_memory(&image_)) {
    dead_ = false;
    store_empty_directory();
    return;
  }
  if (!image_.flash) return;  // no memory for the flash: a player that never answers
  dead_ = false;
  format();
}

// The flash of a player that has an image file is the file: the erased
// in-memory flash (34 MB to build) is never made for it.
EmulatedPlayer *EmulatedPlayer::on_image(uint16_t base, const char *path, char *why, size_t n,
                                         bool *busy) {
  EmulatedPlayer *p = new EmulatedPlayer(base, NoFlash{});
  if (p->open_image(path, why, n)) return p;
  if (busy) *busy = p->image_.busy;
  delete p;
  return nullptr;
}

EmulatedPlayer::~EmulatedPlayer() {
  emu_image_close(&image_);
}

int EmulatedPlayer::open_image(const char *path, char *why, size_t n) {
  EmuImage img;
  if (!emu_image_open(path, &img, why, n)) {
    image_.busy = img.busy;
    return 0;
  }
  emu_image_close(&image_);
  image_ = img;
  dead_ = false;
  if (image_.created)
    format();
  else
    mark_programmed_pages();
  if (!emu_image_commit(path, &image_, why, n)) {
    dead_ = true;  // the flash went with the image: a player that never answers
    return 0;
  }
  if (image_.raced) mark_programmed_pages();
  session_ = false;
  open_step_ = 0;
  cmd_ = CMD_NONE;
  busy_until_ = 0;
  return 1;
}

// A page's count is known once the page has been looked at: an image opened
// is not read whole (34 MB, 10 ms and all of it resident) but page by page
// as the player programs them.
void EmulatedPlayer::mark_programmed_pages() {
  memset(prog_, PROG_UNKNOWN, sizeof prog_);
}

bool EmulatedPlayer::holds_data(uint32_t n) const {
  const uint8_t *p = image_.flash + uint64_t(n) * PAGE_BYTES;
  return !(p[0] == 0xFF && memcmp(p, p + 1, PAGE_BYTES - 1) == 0);
}

int EmulatedPlayer::program_count(uint32_t n) const {
  if (n >= PAGES) return 0;
  return prog_[n] == PROG_UNKNOWN ? (image_.flash && holds_data(n) ? 1 : 0) : prog_[n];
}

void EmulatedPlayer::set_real_timing(bool on) {
  real_ = on;
  debt_ns_ = 0;
  busy_until_ = 0;
}

int EmulatedPlayer::add_fault(const char *spec, char *why, size_t n) {
  return emu_parse_fault(spec, &faults, why, n);
}

uint8_t *EmulatedPlayer::page(uint32_t n) {
  if (!image_.flash || n >= PAGES) return nullptr;
  return image_.flash + uint64_t(n) * PAGE_BYTES;
}

void EmulatedPlayer::reset_counters() {
  erases_ = 0;
  programs_ = 0;
  accesses_ = 0;
  attempts_ = 0;
  violations_ = 0;
}

void EmulatedPlayer::format() {
  if (!image_.flash) return;
  memset(image_.flash, 0xFF, IMAGE_BYTES);
  memset(prog_, 0, sizeof prog_);
  store_empty_directory();
}

void EmulatedPlayer::store_empty_directory() {
  // An empty directory as the device link initialises and stores it: header
  // with 1024 blocks available and remaining, all blocks free, chain table 0,
  // time stamp, then the body checksum, then the header checksum.
  std::vector<uint8_t> bytes(DIR_BYTES, 0);
  uint8_t *dir = bytes.data();
  put16(dir + DIR_AVAILABLE, DIR_BLOCKS_AVAILABLE);
  put16(dir + DIR_REMAINING, DIR_BLOCKS_AVAILABLE);
  memset(dir + DIR_USAGE, 0xFF, DIR_USAGE_BYTES);
  put32(dir + DIR_TIME, static_cast<uint32_t>(dos::time()));
  put16(dir + DIR_CHECKSUM2, negated_word_sum(dir + DIR_HEADER, DIR_BYTES - DIR_HEADER));
  put16(dir + DIR_CHECKSUM1, 0);
  put16(dir + DIR_CHECKSUM1, negated_word_sum(dir, DIR_HEADER));

  // Block 0's end records name previous and next block 0: all zero but the checksum.
  for (uint32_t p = 0; p < DIR_BYTES / 512; p++) {
    uint8_t *pg = page(p);
    memcpy(pg, dir + p * 512, 512);
    memset(pg + 512, 0, 16);
    put16(pg + 512 + END_CHECKSUM, negated_word_sum(pg, 512));
    prog_[p] = 1;
  }
}

// Counts one port access; with real timing charges its cost, sleeping the
// accumulated time in chunks. false when the player no longer answers.
inline bool EmulatedPlayer::access() {
  accesses_++;
  if (real_) {
    debt_ns_ += ACCESS_NS;
    if (debt_ns_ >= SLEEP_CHUNK_NS) {
      current_clock().sleep_ns(debt_ns_);
      debt_ns_ = 0;
    }
  }
  if (dead_) return false;
  if (faults.die_after >= 0 && accesses_ > faults.die_after) {
    dead_ = true;
    return false;
  }
  return true;
}

bool EmulatedPlayer::ready() {
  if (faults.never_ready || !session_ || stuck_) return false;
  if (busy_until_ == 0) return true;
  if (current_clock().now_ns() + debt_ns_ >= busy_until_) {
    busy_until_ = 0;
    return true;
  }
  return false;
}

void EmulatedPlayer::busy(uint64_t ns) {
  if (real_) busy_until_ = current_clock().now_ns() + debt_ns_ + ns;
}

uint8_t EmulatedPlayer::in(uint16_t port) {
  bool live = access();
  switch (static_cast<uint16_t>(port - base_)) {
    case 0:
      return data_;
    case 1:
      if (!live || faults.unplugged) return EMU_STATUS_SILENT;
      return static_cast<uint8_t>(lines_ | (ready() ? STATUS_READY : 0));
    case 2:
      return ctl_;
    default:
      return 0xFF;
  }
}

// With instant timing a read changes nothing but the count of accesses, so
// the link's pacing reads (a million for a block read in normal mode) are
// counted at once. With real timing each costs its time and may end a busy
// spell, and a player set to die after some accesses dies at its own one:
// those are read one by one.
void EmulatedPlayer::in_repeat(uint16_t port, int count) {
  if (real_ || dead_ || faults.die_after >= 0 || busy_until_ != 0) {
    PortDevice::in_repeat(port, count);
    return;
  }
  accesses_ += count;
}

// A run of nibble-mode reads: the very accesses the bus would make, called
// here directly and compiled into one loop (no bus lookup, no virtual call),
// so each is the same; the common case of them computed at once.
[[gnu::flatten]] void EmulatedPlayer::strobe_samples(uint16_t control, uint8_t first,
                                                     uint8_t second, uint16_t status, int delay,
                                                     uint8_t *samples, int count) {
  // The page read of a healthy player with instant timing, the strobe going
  // from idle (INIT high) low and back: each byte's halves come from the
  // page as the accesses below would give them, ready, and nothing else
  // changes but the position in the page and the count of accesses.
  const EmuFaults none;
  if (!real_ && !dead_ && busy_until_ == 0 && session_ && !stuck_ && sel_ == REG_READ &&
      cmd_ == 0x00 && addr_n_ == 3 && control == base_ + 2 && status == base_ + 1 &&
      first == 0x00 && second == 0x04 && ctl_ == 0x04 && count > 0 &&
      rpos_ + static_cast<uint32_t>(count) <= PAGE_BYTES && faults.die_after == none.die_after &&
      !faults.unplugged && !faults.never_ready && faults.noise == none.noise) {
    uint8_t b = 0;
    for (int i = 0; i < count; i++) {
      b = rbuf_[rpos_++];
      samples[2 * i] = static_cast<uint8_t>(NIBBLE.lo[b] | STATUS_READY);
      samples[2 * i + 1] = static_cast<uint8_t>(NIBBLE.hi[b] | STATUS_READY);
    }
    rbyte_ = b;
    lines_ = NIBBLE.hi[b];
    accesses_ += static_cast<long>(count) * (4 + (delay > 0 ? 2 * static_cast<long>(delay) : 0));
    return;
  }
  for (int i = 0; i < count; i++) {
    EmulatedPlayer::out(control, first);
    if (delay > 0) EmulatedPlayer::in_repeat(status, delay);
    samples[2 * i] = EmulatedPlayer::in(status);
    EmulatedPlayer::out(control, second);
    if (delay > 0) EmulatedPlayer::in_repeat(status, delay);
    samples[2 * i + 1] = EmulatedPlayer::in(status);
  }
}

void EmulatedPlayer::out(uint16_t port, uint8_t value) {
  bool live = access();
  switch (static_cast<uint16_t>(port - base_)) {
    case 0:
      data_ = value;
      return;
    case 2: {
      uint8_t old = ctl_;
      ctl_ = value & 0x0F;
      if (live && !faults.unplugged) control_changed(old, ctl_);
      return;
    }
    default:
      return;
  }
}

void EmulatedPlayer::control_changed(uint8_t old, uint8_t now) {
  if ((old & 0x08) && !(now & 0x08)) {
    select(data_);
    return;
  }
  if ((now & 0x08) || !((old ^ now) & 0x04)) return;  // SELECT IN held, or no INIT edge
  bool rising = (now & 0x04) != 0;
  if (sel_ == REG_WRITE) {
    if (session_ && !stuck_ && cmd_ == 0x80 && addr_n_ == 3 && wpos_ < PAGE_BYTES)
      wbuf_[wpos_++] = data_;
    return;
  }
  if (sel_ == REG_READ) {
    nibble(rising);
    return;
  }
  if (!rising) value(sel_, data_);
}

void EmulatedPlayer::select(uint8_t code) {
  sel_ = code;
  match_opening(true, code, 0);
}

void EmulatedPlayer::match_opening(bool is_select, uint8_t reg, uint8_t v) {
  const OpenStep &s = OPENING[open_step_];
  if (s.is_select == is_select && s.reg == reg && (s.v < 0 || s.v == v)) {
    open_step_++;
  } else {
    open_step_ = is_select && reg == OPENING[0].reg ? 1 : 0;
    return;
  }
  if (open_step_ < OPENING_STEPS) return;
  open_step_ = 0;
  session_ = true;
  attempts_++;
  stuck_ = faults.flaky > 0 && attempts_ % faults.flaky == 0;
  cmd_ = CMD_NONE;
  addr_n_ = 0;
}

void EmulatedPlayer::value(uint8_t reg, uint8_t v) {
  match_opening(false, reg, v);
  if (reg == REG_KEY1 && v == 0xFF) {
    session_ = false;
    stuck_ = false;
    cmd_ = CMD_NONE;
    return;
  }
  if (!session_ || stuck_) return;
  switch (reg) {
    case REG_CHIP:
      chip_ = v;
      break;
    case REG_COMMAND:
      command(v);
      break;
    case REG_ADDRESS:
      address(v);
      break;
    default:
      break;
  }
}

void EmulatedPlayer::command(uint8_t c) {
  switch (c) {
    case 0x60:
    case 0x00:
      cmd_ = c;
      addr_n_ = 0;
      break;
    case 0x80:
      cmd_ = c;
      addr_n_ = 0;
      wpos_ = 0;
      memset(wbuf_, 0xFF, sizeof wbuf_);  // bytes not sent leave the page as it is
      break;
    case 0xD0:
      if (cmd_ == 0x60 && addr_n_ >= 2) erase_unit(page_at(addr_[0], addr_[1]));
      cmd_ = CMD_NONE;
      break;
    case 0x10:
      if (cmd_ == 0x80 && addr_n_ == 3) program_page(page_at(addr_[1], addr_[2]));
      cmd_ = CMD_NONE;
      break;
    case 0x70:
      cmd_ = c;
      break;
    default:  // 0xFF reset and anything unknown
      cmd_ = CMD_NONE;
      break;
  }
}

void EmulatedPlayer::address(uint8_t v) {
  if (addr_n_ >= 3) return;
  addr_[addr_n_++] = v;
  if (addr_n_ != 3) return;
  if (cmd_ == 0x00) read_page(page_at(addr_[1], addr_[2]), addr_[0]);
  if (cmd_ == 0x80) wpos_ = addr_[0];
}

// The page at (chip, Mid, Lo), or -1 for an address beyond the flash.
long EmulatedPlayer::page_at(uint8_t lo, uint8_t mid) const {
  if (chip_ >= PAGES / CHIP_PAGES || mid > 0x3F || !image_.flash) return -1;
  return static_cast<long>(chip_) * CHIP_PAGES + (static_cast<long>(mid) << 8) + lo;
}

void EmulatedPlayer::erase_unit(long n) {
  if (n < 0) return;
  long first = n & ~static_cast<long>(UNIT_PAGES - 1);
  erases_++;
  uint32_t pages = UNIT_PAGES;
  bool cut_now = faults.cut > 0 && erases_ + programs_ == faults.cut;
  if (cut_now) pages = UNIT_PAGES / 2;  // the power goes halfway through
  memset(image_.flash + uint64_t(first) * PAGE_BYTES, 0xFF, uint64_t(pages) * PAGE_BYTES);
  memset(prog_ + first, 0, pages);
  if (cut_now) {
    dead_ = true;
    return;
  }
  busy(ERASE_NS);
}

void EmulatedPlayer::program_page(long n) {
  if (n < 0) return;
  programs_++;
  if (prog_[n] == PROG_UNKNOWN) prog_[n] = holds_data(static_cast<uint32_t>(n)) ? 1 : 0;
  uint8_t *p = image_.flash + uint64_t(n) * PAGE_BYTES;
  bool cut_now = faults.cut > 0 && erases_ + programs_ == faults.cut;
  uint32_t bytes = cut_now ? PAGE_BYTES / 2 : PAGE_BYTES;
  uint8_t cleared = 0;
  // A weak block keeps only one programmed byte in 64; the rest stay erased.
  const bool weak = faults.weak >= 0 && n / 64 == faults.weak;
  for (uint32_t i = 0; i < bytes; i++) {
    if (weak && i % 64 != 0) continue;
    cleared |= static_cast<uint8_t>(p[i] & ~wbuf_[i]);
    p[i] &= wbuf_[i];
  }
  if (prog_[n] > 0 && cleared) violations_++;
  if (prog_[n] < PROG_UNKNOWN - 1) prog_[n]++;
  if (cut_now) {
    dead_ = true;
    return;
  }
  busy(PROGRAM_NS);
}

void EmulatedPlayer::read_page(long n, uint8_t col) {
  if (n < 0) {
    memset(rbuf_, 0xFF, sizeof rbuf_);
  } else {
    memcpy(rbuf_, image_.flash + uint64_t(n) * PAGE_BYTES, PAGE_BYTES);
    if (faults.corrupt_dir && n == 0) {
      // A directory stored damaged: its header checksum is wrong, but the
      // page's end record agrees with the bytes, as the writer computed it.
      rbuf_[DIR_CHECKSUM1] ^= 0xFF;
      put16(rbuf_ + 512 + END_CHECKSUM, negated_word_sum(rbuf_, 512));
    }
  }
  rpos_ = col;
  busy(READ_NS);
}

void EmulatedPlayer::nibble(bool rising) {
  if (!session_ || stuck_) return;
  if (!rising) {
    uint8_t b = 0xFF;
    if (cmd_ == 0x70) {
      b = busy_until_ == 0 ? NAND_STATUS_READY : NAND_STATUS_BUSY;
    } else if (cmd_ == 0x00 && addr_n_ == 3 && rpos_ < PAGE_BYTES) {
      b = rbuf_[rpos_];
      // Noise on the cable: every Nth byte sent loses one bit, a different
      // one each time, the same on every run.
      if (faults.noise > 0 && ++sent_ % faults.noise == 0)
        b ^= static_cast<uint8_t>(1u << ((sent_ / faults.noise) % 8));
    }
    rbyte_ = b;
    lines_ = NIBBLE.lo[b];
    return;
  }
  lines_ = NIBBLE.hi[rbyte_];
  if (cmd_ == 0x00 && rpos_ < PAGE_BYTES) rpos_++;
}
