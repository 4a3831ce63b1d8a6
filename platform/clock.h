// The program's two clocks behind one interface, so that tests can replace
// real time with a fake one they advance themselves.
//
// dos::clock() counts 91 ticks per second of monotonic time from its first
// call after the clock was installed; dos::time() is the host's wall time.
// Reading either has no side effect: the screen is shown by the waits
// (console.h, the link's ready wait), not by the clock.
#pragma once

#include <cstdint>

/// A source of monotonic and wall time, and a way to let time pass.
class Clock {
 public:
  virtual ~Clock() = default;
  /// Monotonic time in nanoseconds.
  virtual uint64_t now_ns() = 0;
  /// Seconds since 1970-01-01 00:00 UTC.
  virtual int64_t wall_seconds() = 0;
  /// Lets `ns` nanoseconds pass: the real clock sleeps, a fake one advances.
  virtual void sleep_ns(uint64_t ns) = 0;
};

/// The host's clocks: CLOCK_MONOTONIC, time(), nanosleep.
Clock &real_clock();

/// A clock that moves only when told to, for tests: no test waits for real time.
class FakeClock : public Clock {
 public:
  uint64_t now_ns() override {
    uint64_t t = now_;
    now_ += auto_step_;
    return t;
  }
  int64_t wall_seconds() override { return wall_; }
  void sleep_ns(uint64_t ns) override { now_ += ns; }

  /// Moves monotonic time forward by `ns`.
  void advance(uint64_t ns) { now_ += ns; }
  /// Each reading of now_ns() moves time on by `ns` afterwards, so that a busy
  /// wait on the clock ends in a bounded number of readings (default 10 us).
  void set_auto_step(uint64_t ns) { auto_step_ = ns; }
  /// Sets what wall_seconds() returns.
  void set_wall(int64_t seconds) { wall_ = seconds; }

 private:
  uint64_t now_ = 0;
  uint64_t auto_step_ = 10000;
  int64_t wall_ = 900000000;
};

/// Installs `c` as the program's clock (nullptr: the real clock) and restarts
/// the zero point of dos::clock(). The clock must outlive its use.
void set_clock(Clock *c);
/// The clock in use.
Clock &current_clock();

namespace dos {
/// Ticks of 1/91 s since the first call after the clock was installed.
long clock();
/// Seconds since 1970 (the host's time, or the fake clock's wall time).
long time();
/// Lets about a millisecond pass without spinning; used by busy waits on clock().
void clock_idle();
}  // namespace dos
