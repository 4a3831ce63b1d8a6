// A test device for exact protocol checks: it records every access to its
// three registers and answers status reads from a script.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/iobus.h"

class RecordingPort : public PortDevice {
 public:
  struct Access {
    uint16_t port;
    bool write;     // true: out(), false: in()
    uint8_t value;  // value written, or value answered
  };

  explicit RecordingPort(uint16_t base) : base_(base) {}

  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;

  /// Status reads return these values in order, then `status_default`.
  void script_status(std::vector<uint8_t> values);
  /// Or: every status read is answered by `f(n)`, n counting reads from 0.
  void set_status_function(std::function<uint8_t(long)> f);
  uint8_t status_default = 0x08;  // ready

  std::vector<Access> log;
  /// The writes only, as (register offset 0/2, value) pairs.
  std::vector<std::pair<int, uint8_t>> writes() const;
  /// Number of status reads made.
  long status_reads() const;
  void clear() {
    log.clear();
    reads_ = 0;
  }
  uint16_t base() const { return base_; }

 private:
  uint16_t base_;
  std::vector<uint8_t> script_;
  size_t script_pos_ = 0;
  std::function<uint8_t(long)> status_fn_;
  long reads_ = 0;
};
