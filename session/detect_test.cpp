#include "session/detect.h"

#include <cstdio>
#include <string>
#include <vector>

#include "emulator/player.h"
#include "platform/iobus.h"
#include "platform/recording_port.h"
#include "session/session_testutil.h"

namespace {

const char *const MSG_378 = "Looking For RIO PMP300, Please, Wait... (0x378)";
const char *const MSG_3BC = "Looking For RIO PMP300, Please, Wait... (0x3BC)";
const char *const MSG_278 = "Looking For RIO PMP300, Please, Wait... (0x278)";

class DetectTest : public SessionTest {};

TEST_F(DetectTest, FindsThePlayerOnEachBaseAndStopsThere) {
  const uint16_t bases[3] = {0x378, 0x3BC, 0x278};
  const char *const messages[3] = {MSG_378, MSG_3BC, MSG_278};
  for (int k = 0; k < 3; k++) {
    SCOPED_TRACE(k);
    iobus_detach_all();
    reset_headless();
    std::vector<std::string> seen;
    EmulatedPlayer player(bases[k]);
    EmulatedPlayer unplugged[3] = {EmulatedPlayer(0x378), EmulatedPlayer(0x3BC),
                                   EmulatedPlayer(0x278)};
    RecordingPort later[3] = {RecordingPort(0x378), RecordingPort(0x3BC), RecordingPort(0x278)};
    std::vector<BoxWatch> watches;
    watches.reserve(3);
    for (int i = 0; i < 3; i++) {
      unplugged[i].faults.unplugged = true;
      PortDevice *d = i < k    ? static_cast<PortDevice *>(&unplugged[i])
                      : i == k ? static_cast<PortDevice *>(&player)
                               : static_cast<PortDevice *>(&later[i]);
      if (i <= k) {
        watches.emplace_back(&seen, d);
        iobus_attach(bases[i], 3, &watches.back());
      } else {
        iobus_attach(bases[i], 3, d);
      }
    }
    scroll[0] = 2;
    scroll[59] = -3;
    choosen[10] = 1;
    choosen[59] = 1;

    EXPECT_EQ(1, get_rio_add());
    EXPECT_EQ(bases[k], cRio->m_iPortBase);
    ASSERT_EQ(size_t(k + 1), seen.size());
    for (int i = 0; i <= k; i++) EXPECT_EQ(messages[i], seen[i]);
    for (int i = k + 1; i < 3; i++) EXPECT_TRUE(later[i].log.empty()) << "base " << i;
    EXPECT_EQ(0, n_files);
    EXPECT_EQ(32768, total);
    EXPECT_EQ(32768, remaining);
    for (int i = 0; i < DEV_ROWS; i++) {
      EXPECT_EQ(0, scroll[i]);
      EXPECT_EQ(-1, choosen[i]);
    }
  }
}

// The box is drawn for each base, and reaches the terminal once detection
// has lasted a frame: a player that answers at once leads straight to the
// main screen; a read in normal mode with real timing (1.7 s) shows the box.
TEST_F(DetectTest, TheBoxIsShownWhenDetectionLastsLongEnoughToBeSeen) {
  struct Case {
    const char *what;
    bool real_timing;
    bool shown;
  } cases[] = {{"a player that answers at once", false, false}, {"real timing", true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    iobus_detach_all();
    reset_headless();
    EmulatedPlayer player(0x378);
    player.set_real_timing(c.real_timing);
    iobus_attach(0x378, 3, &player);
    EXPECT_EQ(1, get_rio_add());
    EXPECT_EQ(MSG_378, box_line());
    EXPECT_EQ(c.shown, headless::shown_row(12).find(MSG_378) != std::string::npos)
        << headless::shown_row(12);
  }
}

TEST_F(DetectTest, LateSuccessKeepsTheEarlierFailureText) {
  EmulatedPlayer player(0x278);
  iobus_attach(0x278, 3, &player);
  EXPECT_EQ(1, get_rio_add());
  EXPECT_STREQ("cannot access LPT port 0x3BC: no parallel port at this address", last_error);
  EXPECT_EQ(MSG_278, box_line());
}

TEST_F(DetectTest, DirectoryWithNoAvailableBlocksIsNotFound) {
  EmulatedPlayer hollow(0x378), player(0x3BC);
  iobus_attach(0x378, 3, &hollow);
  iobus_attach(0x3BC, 3, &player);
  cRio->Set(0x378);
  cRio->Initialize();
  cRio->m_cDirBlock.m_cDirHeader.m_usCount32KBlockAvailable = 0;
  ASSERT_TRUE(cRio->TxDirectory());

  EXPECT_EQ(1, get_rio_add());
  EXPECT_EQ(0x3BC, cRio->m_iPortBase);
  EXPECT_EQ(32768, total);
  EXPECT_STREQ("Cannot find Rio.", last_error);
}

TEST_F(DetectTest, NoPlayerLeavesTheLinkOnTheLastBase) {
  EmulatedPlayer unplugged(0x278);
  unplugged.faults.unplugged = true;
  iobus_attach(0x278, 3, &unplugged);
  EXPECT_EQ(0, get_rio_add());
  EXPECT_EQ(0x278, cRio->m_iPortBase);
  EXPECT_STREQ("too many retries for rx block", last_error);
}

TEST_F(DetectTest, NoToTheRetryQuestionEndsWithStatus1) {
  headless::key('n');
  EXPECT_EQ(1, exit_code(detect_until_found));
  std::string q = box_text();
  // No base holds a port: the reason says so, with the fix, and the
  // question points to the manual's port set-up.
  EXPECT_EQ(0u, q.find("Error: no parallel port found (0x378, 0x3BC, 0x278 tried): enable one "
                       "in the firmware set-up or load its driver (modprobe parport_pc) ! "
                       "Is Rio PMP300 connected and LPT port ready ???"))
      << q;
  EXPECT_NE(std::string::npos,
            q.find("If yes, PORT ACCESS in zuna(1) says how to make the port usable."))
      << q;
  EXPECT_NE(std::string::npos, q.find("Retry detection ?")) << q;
  EXPECT_EQ(std::string::npos, q.find("official")) << q;
}

EmulatedPlayer *g_late_player;

TEST_F(DetectTest, YesRetriesFromTheFirstBase) {
  EmulatedPlayer player(0x3BC);
  player.faults.unplugged = true;
  iobus_attach(0x3BC, 3, &player);
  g_late_player = &player;
  // Nothing is scripted: the question's key wait plugs the player in and answers Yes.
  headless::set_starve_hook([] {
    if (!g_late_player->faults.unplugged) throw std::runtime_error("asked twice");
    g_late_player->faults.unplugged = false;
    bios_put_key(0x15, 'y');
  });
  detect_until_found();
  EXPECT_EQ(0x3BC, cRio->m_iPortBase);
  EXPECT_EQ(32768, total);
}

}  // namespace

TEST_F(DetectTest, TheReasonGivenComesFromABaseThatHasAPort) {
  EmulatedPlayer damaged(0x378);
  damaged.faults.corrupt_dir = true;
  iobus_attach(0x378, 3, &damaged);
  headless::key(27);  // no salvage
  EXPECT_EQ(0, get_rio_add());
  EXPECT_EQ(0x278, cRio->m_iPortBase);
  EXPECT_STREQ("invalid directory checksum, initialization recommended", last_error);
}

TEST_F(DetectTest, APortThatCannotBeReachedIsABaseThatHasAPort) {
  std::vector<std::string> seen;
  BoxWatch refusing(&seen, nullptr);  // open fails: "nothing here"
  iobus_attach(0x3BC, 3, &refusing);
  EXPECT_EQ(0, get_rio_add());
  EXPECT_STREQ("cannot access LPT port 0x3BC: nothing here", last_error);
}

// Whether a base has a port is a code, not the words of its reason: a port
// whose own reason reads like "no port" still has one.
TEST_F(DetectTest, APortIsToldByItsCodeNotByItsReason) {
  struct WordedLikeNoPort : PortDevice {
    uint8_t in(uint16_t) override { return 0xFF; }
    void out(uint16_t, uint8_t) override {}
    int open(char *why, size_t n) override {
      snprintf(why, n, "%s", IOBUS_NO_PORT);
      return 0;
    }
  } port;
  iobus_attach(0x3BC, 3, &port);
  EXPECT_EQ(0, get_rio_add());
  EXPECT_STREQ("cannot access LPT port 0x3BC: no parallel port at this address", last_error);
}

// A player whose directory is damaged, and not salvaged, is offered to be
// initialised before the retry question (which alone would recommend it with
// no way to do it): yes erases it and detection ends there; no leaves it as
// it is and asks to retry, with the checksum as the reason.
TEST_F(DetectTest, APlayerWithADamagedDirectoryIsOfferedToBeInitialised) {
  for (char answer : {'y', 'n'}) {
    SCOPED_TRACE(answer);
    iobus_detach_all();
    reset_headless();
    EmulatedPlayer player(0x378);
    iobus_attach(0x378, 3, &player);
    cRio->Set(0x378);
    cRio->Initialize();
    ASSERT_TRUE(cRio->TxDirectory());
    cRio->m_cDirBlock.m_cDirHeader.m_usChecksum2 ^= 0x0101;  // stored with a broken checksum
    ASSERT_TRUE(cRio->Tx32KBlock(&cRio->m_cDirBlock, 0, 0, 0));
    headless::key(27);      // no salvage
    headless::key(answer);  // to the initialisation
    headless::key('n');     // no retry
    const int status = exit_code(detect_until_found);
    cRio->Set(0x378);
    if (answer == 'y') {
      EXPECT_EQ(-1, status);
      EXPECT_EQ(0x378, cRio->m_iPortBase);
      EXPECT_EQ(32768, total);
      EXPECT_EQ(0, n_files);
      EXPECT_TRUE(cRio->RxDirectory()) << last_error;
    } else {
      EXPECT_EQ(1, status);
      EXPECT_EQ(0u, box_text().find("Error: invalid directory checksum")) << box_text();
      EXPECT_FALSE(cRio->RxDirectory());
      EXPECT_EQ(CRIO_ERROR_CORRUPT, cRio->m_iIDError);
    }
  }
}
