// The recording test device.
#include "platform/recording_port.h"

// Only a read of base_ + 1 advances the script or the count; other ports answer 0xFF, logged too.
uint8_t RecordingPort::in(uint16_t port) {
  uint8_t v = 0xFF;
  if (port == base_ + 1) {
    // A set function wins over the script, whose position then stays put.
    if (status_fn_) {
      v = status_fn_(reads_);
    } else if (script_pos_ < script_.size()) {
      v = script_[script_pos_++];
    } else {
      v = status_default;
    }
    reads_++;
  }
  log.push_back(Access{port, false, v});
  return v;
}

void RecordingPort::out(uint16_t port, uint8_t value) {
  log.push_back(Access{port, true, value});
}

void RecordingPort::script_status(std::vector<uint8_t> values) {
  script_ = std::move(values);
  // Needed for a second script, as clear() does not rewind.
  script_pos_ = 0;
}

void RecordingPort::set_status_function(std::function<uint8_t(long)> f) {
  status_fn_ = std::move(f);
}

std::vector<std::pair<int, uint8_t>> RecordingPort::writes() const {
  std::vector<std::pair<int, uint8_t>> w;
  // With base_ 0x378, a write to 0x37A gives offset 2.
  for (const Access &a : log)
    if (a.write) w.emplace_back(a.port - base_, a.value);
  return w;
}

long RecordingPort::status_reads() const {
  return reads_;
}
