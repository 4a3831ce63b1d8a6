// Fixture of the session tests: the headless screen, a fake clock that steps
// on every reading (so ready timeouts pass in no real time), an empty I/O bus
// and dos::exit turned into ProgramExit.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "devicelink/crio.h"
#include "emulator/player.h"
#include "platform/console.h"
#include "platform/headless.h"
#include "platform/test_support.h"
#include "session/devlist.h"
#include "session/session.h"

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    change_link_mode(-1);
    last_error[0] = 0;
    n_files = total = used = remaining = 0;
    memset(name, 0, sizeof name);
  }

  ScopedHeadless screen_;
  ScopedFakeClock clock_;
  DetachedBus bus_;
  ExitCatcher exits_;
};

/// The session fixture with an emulated player on 0x378 and the link set to it.
class SessionWithPlayerTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    iobus_attach(0x378, 3, &player_);
    WUBO_open_port(0x378);
  }

  EmulatedPlayer player_{0x378};
};
