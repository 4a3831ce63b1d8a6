// Fixture of the UI tests: the headless screen, a fake clock that moves only
// when told, and a key wait that no script answers failing the test.
#pragma once

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/headless.h"
#include "platform/test_support.h"

class UiTest : public ::testing::Test {
 protected:
  /// A blank screen and an empty key script, for the next case of a table.
  static void reset() { reset_headless(); }

  /// Number of cells in columns col..col+len-1 of `row` holding `c`.
  static int count(int col, int row, int len, unsigned char c) {
    int n = 0;
    for (int i = 0; i < len; i++) n += headless::ch(col + i, row) == c;
    return n;
  }

  ScopedHeadless screen_;
  ScopedFakeClock fake_{0};
};
