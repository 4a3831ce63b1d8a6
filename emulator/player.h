// The emulated Rio PMP300: NAND flash behind the player's parallel-port
// protocol, on the platform's I/O bus.
//
// Flash: 32 MB in four chips of 8 MB (16384 pages each), picked by the value
// written to the 8192K-block register. A page is 512 data bytes followed by 16
// spare bytes; 16 pages form an 8192-byte erase unit. Erasing sets every byte
// of a unit to 0xFF; programming stores old AND new.
//
// The flash lives in memory or in an image file (emulator/image.h describes
// its format); the faults a test or --fault asks for are in emulator/faults.h.
//
// Protocol, as decoded from the port registers (data = base, status = base+1,
// control = base+2): a control change that releases SELECT IN (bit 0x08 going
// from 1 to 0, as in 0x0C -> 0x04) picks the register named by the data byte;
// a falling INIT edge (bit 0x04 going to 0, as in 0x04 -> 0x00) writes the data
// byte to the picked register. With register 0xA3 picked, every INIT edge,
// falling or rising, latches one byte of a page burst; with 0xA0 picked, the
// falling edge puts the low half of the next byte on the status lines and the
// rising edge the high half. Registers: 0xAB chip, 0xA1 command (0x60/0xD0
// erase, 0x80/0x10 program, 0x70 status, 0x00 read, 0xFF reset), 0xA2 address
// (column, Lo, Mid for program and read; Lo, Mid for erase). The player obeys
// only between the opening sequence (0xA8 pulse, 0xAD=0x55, 0xAE=0xAA, 0xA8
// pulse) and the closing one (0xAD=0xFF); status bit 0x08 is its ready line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "emulator/faults.h"
#include "emulator/image.h"
#include "platform/iobus.h"

/// What the status register reads with no player answering: ready bit clear.
constexpr uint8_t EMU_STATUS_SILENT = 0x87;

class EmulatedPlayer : public PortDevice {
 public:
  static constexpr uint32_t PAGE_BYTES = EMU_PAGE_BYTES;
  static constexpr uint32_t PAGES = EMU_PAGES;
  static constexpr uint32_t CHIP_PAGES = 16384;
  static constexpr uint32_t UNIT_PAGES = 16;  // one 8192-byte erase unit
  static constexpr uint64_t IMAGE_BYTES = EMU_IMAGE_BYTES;
  /// Busy times and port access cost with real timing, in nanoseconds.
  static constexpr uint64_t ERASE_NS = 2000000;
  static constexpr uint64_t PROGRAM_NS = 200000;
  static constexpr uint64_t READ_NS = 10000;
  static constexpr uint64_t ACCESS_NS = 1000;

  /// A player on the port at `base` (attach it there with iobus_attach(base,
  /// 3, this)) whose flash lives in memory only, formatted (empty directory).
  explicit EmulatedPlayer(uint16_t base = 0x378);
  ~EmulatedPlayer() override;
  EmulatedPlayer(const EmulatedPlayer &) = delete;
  EmulatedPlayer &operator=(const EmulatedPlayer &) = delete;

  /// A player on the port at `base` whose flash is the image file at `path`
  /// (see open_image), with no in-memory flash made for it first. Null, with
  /// the reason in `why`, when the image cannot be used.
  /// `*busy` (when given) tells whether it failed because another player
  /// uses the image.
  static EmulatedPlayer *on_image(uint16_t base, const char *path, char *why, size_t n,
                                  bool *busy = nullptr);

  /// Backs the flash with an image file (65536 pages x 528 bytes), creating
  /// and formatting it when missing. 1 on success, else 0 with the reason;
  /// a file of the wrong size or one that cannot be opened is left untouched.
  int open_image(const char *path, char *why, size_t n);
  /// true: busy times and port access costs of the real hardware, charged as
  /// virtual time on the program's clock and slept in chunks; false: instant.
  void set_real_timing(bool on);
  /// Parses one --fault SPEC ("unplugged", "flaky:3", "cut:120", ...) into
  /// `faults`. 1 when valid; else 0 with the reason.
  int add_fault(const char *spec, char *why, size_t n);
  EmuFaults faults;

  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;
  void in_repeat(uint16_t port, int count) override;
  void strobe_samples(uint16_t control, uint8_t first, uint8_t second, uint16_t status, int delay,
                      uint8_t *samples, int count) override;

  /// Page `n` (0..PAGES-1): 512 data bytes then 16 spare bytes; null past the end.
  uint8_t *page(uint32_t n);
  /// Erases everything and stores an empty directory in block 0.
  void format();
  /// Counters since construction (or reset_counters).
  long erases() const { return erases_; }
  long programs() const { return programs_; }
  long accesses() const { return accesses_; }
  /// Completed opening sequences (block attempts).
  long attempts() const { return attempts_; }
  void reset_counters();
  /// Programs that would clear bits of a page already programmed since its last erase.
  long strict_violations() const { return violations_; }
  /// Programs of page `n` since its last erase (pages holding data when the
  /// image was opened count as programmed once).
  int program_count(uint32_t n) const;
  /// true once the player has stopped answering (die-after, cut).
  bool silent() const { return dead_; }
  /// true between an opening and a closing sequence.
  bool in_session() const { return session_; }

 private:
  bool access();
  bool ready();
  void busy(uint64_t ns);
  void control_changed(uint8_t old, uint8_t now);
  void select(uint8_t code);
  void value(uint8_t reg, uint8_t v);
  void match_opening(bool is_select, uint8_t reg, uint8_t v);
  void command(uint8_t c);
  void address(uint8_t v);
  void nibble(bool rising);
  long page_at(uint8_t lo, uint8_t mid) const;
  void erase_unit(long n);
  void program_page(long n);
  void read_page(long n, uint8_t col);
  void mark_programmed_pages();
  void store_empty_directory();
  // A player without flash (silent) until an image is opened.
  struct NoFlash {};
  EmulatedPlayer(uint16_t base, NoFlash);

  uint16_t base_;
  EmuImage image_;
  bool real_ = false;
  uint64_t debt_ns_ = 0;     // virtual time charged but not yet slept
  uint64_t busy_until_ = 0;  // virtual deadline of the running operation; 0: ready

  uint8_t data_ = 0;
  uint8_t ctl_ = 0x04;
  uint8_t lines_ = 0;  // status bits 0x10..0x80 the player drives
  uint8_t sel_ = 0;
  int open_step_ = 0;
  bool session_ = false;
  bool stuck_ = false;  // this attempt times out (flaky)
  bool dead_ = false;

  uint8_t chip_ = 0;
  int cmd_ = -1;
  uint8_t addr_[3] = {0, 0, 0};
  int addr_n_ = 0;
  uint32_t wpos_ = 0;
  uint32_t rpos_ = 0;
  uint8_t rbyte_ = 0xFF;  // the byte whose halves the status lines carry
  long sent_ = 0;         // bytes sent on page reads (noise counts them)
  uint8_t wbuf_[PAGE_BYTES];
  uint8_t rbuf_[PAGE_BYTES];

  long erases_ = 0;
  long programs_ = 0;
  long accesses_ = 0;
  long attempts_ = 0;
  long violations_ = 0;
  // Programs of each page since its last erase, PROG_UNKNOWN until the page
  // is first looked at (held at PROG_UNKNOWN - 1).
  static constexpr uint8_t PROG_UNKNOWN = 255;
  uint8_t prog_[PAGES];
  bool holds_data(uint32_t n) const;
};
