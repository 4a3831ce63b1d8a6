// Fixture of the session tests: the headless screen, a fake clock that steps
// on every reading (so ready timeouts pass in no real time), an empty I/O bus
// and dos::exit turned into ProgramExit.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "devicelink/crio.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/headless.h"
#include "platform/iobus.h"
#include "platform/process.h"
#include "session/devlist.h"
#include "session/session.h"

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::install();
    headless::set_starve_hook([] { throw std::runtime_error("waits for a key nobody types"); });
    set_clock(&clock_);
    iobus_detach_all();
    throw_on_exit(true);
    change_link_mode(-1);
    last_error[0] = 0;
    n_files = total = used = remaining = 0;
    memset(name, 0, sizeof name);
  }
  void TearDown() override {
    iobus_detach_all();
    set_clock(nullptr);
    throw_on_exit(false);
  }

 public:
  // Readers of the screen, for the fixture's tests and their helper devices.
  /// The text of page 0, rows joined by newlines, trailing blanks dropped.
  static std::string screen() {
    std::string s;
    for (int r = 1; r <= TEXT_ROWS; r++) {
      std::string row = headless::row(r);
      row.erase(row.find_last_not_of(' ') + 1);
      s += row + "\n";
    }
    return s;
  }

  /// The message of the one-line box on row 12 (columns 10..69), trimmed.
  static std::string box_line() {
    std::string s = headless::text(10, 12, 60);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  /// The rows of a box's text area (columns 10..69) joined with spaces, so
  /// that a wrapped message reads as one line again.
  static std::string box_text() {
    std::string s;
    for (int r = 1; r <= TEXT_ROWS; r++) {
      if (headless::attr(10, r) != LIGHTGRAY * 16 + BLACK) continue;
      std::string row = headless::text(10, r, 60);
      row.erase(row.find_last_not_of(' ') + 1);
      if (!s.empty()) s += " ";
      s += row;
    }
    return s;
  }

 protected:
  FakeClock clock_;
};
