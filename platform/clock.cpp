// The real clock, the clock in use, and the DOS clock functions on top.
#include "platform/clock.h"

#include <errno.h>
#include <time.h>

#include "platform/process.h"

namespace {

class RealClock : public Clock {
 public:
  uint64_t now_ns() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
  }
  int64_t wall_seconds() override { return static_cast<int64_t>(::time(nullptr)); }
  void sleep_ns(uint64_t ns) override {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / 1000000000ull);
    ts.tv_nsec = static_cast<long>(ns % 1000000000ull);
    // A signal cuts the sleep short so that the program can end promptly.
    nanosleep(&ts, nullptr);
  }
};

RealClock g_real;
Clock *g_clock = &g_real;
bool g_origin_set = false;
uint64_t g_origin = 0;

}  // namespace

Clock &real_clock() {
  return g_real;
}

void set_clock(Clock *c) {
  g_clock = c ? c : &g_real;
  g_origin_set = false;
}

Clock &current_clock() {
  return *g_clock;
}

namespace dos {

long clock() {
  uint64_t now = g_clock->now_ns();
  if (!g_origin_set) {
    g_origin = now;
    g_origin_set = true;
  }
  uint64_t us = (now - g_origin) / 1000;
  return static_cast<long>(us * 91 / 1000000);
}

long time() {
  return static_cast<long>(g_clock->wall_seconds());
}

void clock_idle() {
  g_clock->sleep_ns(1000000);
  check_signals();
}

}  // namespace dos
