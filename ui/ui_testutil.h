// Fixture of the UI tests: the headless screen, a fake clock that moves only
// when told, and a key wait that no script answers failing the test.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/headless.h"

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    fake_.set_auto_step(0);
    set_clock(&fake_);
  }
  void TearDown() override { set_clock(nullptr); }

  /// A blank screen and an empty key script, for the next case of a table.
  static void reset() {
    headless::install();
    headless::set_starve_hook([] { throw std::runtime_error("waits for a key nobody types"); });
  }

  /// Number of cells in columns col..col+len-1 of `row` holding `c`.
  static int count(int col, int row, int len, unsigned char c) {
    int n = 0;
    for (int i = 0; i < len; i++) n += headless::ch(col + i, row) == c;
    return n;
  }

  FakeClock fake_;
};
