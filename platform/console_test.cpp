#include "platform/console.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/mouse.h"
#include "platform/test_support.h"

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  ScopedFakeClock clock_;
  ScopedHeadless screen_;
};

TEST_F(ConsoleTest, OutputWrapsAfterColumn80) {
  gotoxy(79, 3);
  textcolor(YELLOW);
  textbackground(BLUE);
  cprintf("abc");
  EXPECT_EQ('a', headless::ch(79, 3));
  EXPECT_EQ('b', headless::ch(80, 3));
  EXPECT_EQ('c', headless::ch(1, 4));
  EXPECT_EQ(0x1E, headless::attr(1, 4));
  EXPECT_EQ(2, wherex());
  EXPECT_EQ(4, wherey());
}

TEST_F(ConsoleTest, CharacterInLastCellScrollsPageZero) {
  gotoxy(1, 1);
  cprintf("top");
  gotoxy(1, 2);
  cprintf("second");
  gotoxy(80, 25);
  cprintf("x");
  EXPECT_EQ("second", headless::text(1, 1, 6));
  EXPECT_EQ('x', headless::ch(80, 24));
  EXPECT_EQ(' ', headless::ch(80, 25));
  EXPECT_EQ(1, wherex());
  EXPECT_EQ(25, wherey());
}

TEST_F(ConsoleTest, OutputAlwaysGoesToPageZero) {
  bios_set_display_page(1);
  gotoxy(1, 1);
  cprintf("p0");
  EXPECT_EQ('p', vtxt[0]);
  EXPECT_EQ(' ', vtxt[TEXT_PAGE_BYTES]);
  vga_wait_retrace();
  EXPECT_EQ(' ', headless::shown_row(1)[0]);  // page 1 is displayed
  bios_set_display_page(0);
  vga_wait_retrace();
  EXPECT_EQ('p', headless::shown_row(1)[0]);
}

TEST_F(ConsoleTest, GotoxyIgnoresCellsOffTheScreen) {
  gotoxy(5, 6);
  gotoxy(0, 3);
  gotoxy(81, 3);
  gotoxy(3, 26);
  EXPECT_EQ(5, wherex());
  EXPECT_EQ(6, wherey());
}

TEST_F(ConsoleTest, ExtendedKeyIsZeroThenScanCode) {
  headless::type_ahead(0, 0x3F);
  headless::type_ahead('a');
  ASSERT_TRUE(kbhit());
  EXPECT_EQ(0, getch());
  EXPECT_EQ(0x3F, getch());
  EXPECT_EQ('a', getch());
  EXPECT_FALSE(kbhit());
}

TEST_F(ConsoleTest, FlushDropsWaitingKeysButNotABegunExtendedKey) {
  headless::type_ahead(0, 0x48);
  headless::type_ahead('q');
  EXPECT_EQ(0, getch());
  bios_flush_keyboard();
  EXPECT_TRUE(kbhit());
  EXPECT_EQ(0x48, getch());
  EXPECT_FALSE(kbhit());
}

TEST_F(ConsoleTest, BufferHoldsFifteenKeys) {
  for (int i = 0; i < 20; i++) headless::type_ahead('a' + i);
  EXPECT_EQ(15, bios_keys_waiting());
}

TEST_F(ConsoleTest, ScriptedKeyArrivesWhenTheProgramWaits) {
  headless::key('y');
  EXPECT_FALSE(kbhit());  // not typed before anyone looks
  EXPECT_EQ('y', getch());
}

TEST_F(ConsoleTest, ScriptedKeysArriveAboutOncePerThreeRetraces) {
  headless::keys("ab");
  int seen = 0;
  for (int i = 0; i < 3; i++) vga_wait_retrace();
  EXPECT_TRUE(kbhit());
  EXPECT_EQ('a', getch());
  for (int i = 0; i < 2; i++) vga_wait_retrace();
  EXPECT_FALSE(kbhit());
  vga_wait_retrace();
  if (kbhit()) seen = getch();
  EXPECT_EQ('b', seen);
}

TEST_F(ConsoleTest, RetraceWaitSleepsToTheNextSeventiethOfASecond) {
  clock_.set_auto_step(0);
  clock_.advance(5000000);
  vga_wait_retrace();
  EXPECT_EQ(1000000000ull / 70, clock_.now_ns());
}

TEST_F(ConsoleTest, ClockReadsNeverShowTheScreenKeyPollsDoWhenDue) {
  clock_.set_auto_step(0);
  long shown = headless::presents();
  clock_.advance(20000000);
  dos::clock();
  dos::clock();
  EXPECT_EQ(shown, headless::presents());
  kbhit();
  EXPECT_EQ(shown + 1, headless::presents());
  kbhit();  // shown less than 1/70 s ago
  EXPECT_EQ(shown + 1, headless::presents());
}

// A terminal whose input the test schedules: a key arrives `arrival` ns into
// the next input wait.
class ScheduledInput : public ConsoleBackend {
 public:
  explicit ScheduledInput(FakeClock &c) : clock_(c) {}
  void present(const unsigned char *page, int, int, bool) override {
    shown_page0.push_back(page == vtxt);
  }
  void pump_input(int) override {}
  void wait_input(uint64_t ns) override {
    waits.push_back(ns);
    if (arrival >= 0 && static_cast<uint64_t>(arrival) < ns) {
      clock_.advance(static_cast<uint64_t>(arrival));
      bios_put_key(0x50, 0);
      arrival = -1;
      return;
    }
    clock_.advance(ns);
  }
  long arrival = -1;
  std::vector<uint64_t> waits;    // the input waits asked for
  std::vector<bool> shown_page0;  // per present: page 0 was shown
 private:
  FakeClock &clock_;
};

class RetraceTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    clock_.set_auto_step(0);
    console_set_backend(&term_);
  }
  void TearDown() override {
    headless::install();
    ConsoleTest::TearDown();
  }
  static constexpr uint64_t FRAME = 1000000000ull / 70;
  ScheduledInput term_{clock_};
};

TEST_F(RetraceTest, WaitsOnTheInputForTheRestOfTheFrameAndAKeyEndsItEarly) {
  clock_.advance(5000000);
  vga_wait_retrace();
  EXPECT_EQ(std::vector<uint64_t>{FRAME - 5000000}, term_.waits);
  EXPECT_EQ(FRAME, clock_.now_ns());
  term_.arrival = 3000000;
  vga_wait_retrace();
  EXPECT_EQ(FRAME + 3000000, clock_.now_ns());
  EXPECT_EQ(1, bios_keys_waiting());
  EXPECT_EQ(2u, term_.shown_page0.size());  // each wait ends by showing the page
}

TEST_F(RetraceTest, NoSleepFromAKeyTypedUntilPageZeroDrawnAfterItIsShown) {
  bios_put_key(0x50, 0);
  vga_wait_retrace();  // waiting in the buffer
  EXPECT_EQ(0, getch());
  EXPECT_EQ(0x50, getch());
  bios_set_display_page(1);
  vga_wait_retrace();  // taken
  cprintf("moved");
  vga_wait_retrace();  // drawn, but page 1 is displayed
  bios_set_display_page(0);
  vga_wait_retrace();  // page 0 shown: the key is answered
  EXPECT_TRUE(term_.waits.empty());
  EXPECT_EQ(0u, clock_.now_ns());
  EXPECT_EQ((std::vector<bool>{true, false, false, true}), term_.shown_page0);
  vga_wait_retrace();
  EXPECT_EQ(std::vector<uint64_t>{FRAME}, term_.waits);
}

TEST_F(RetraceTest, AKeyNobodyTakesSkipsTheSleepOfEightWaitsAtMost) {
  bios_put_key(0, 'a');
  for (int i = 0; i < 10; i++) vga_wait_retrace();
  EXPECT_EQ(2u, term_.waits.size());
  EXPECT_EQ(2 * FRAME, clock_.now_ns());
}

}  // namespace

namespace {

// The idle wait: it sleeps on the input until the earliest moment asked for,
// a key ends it early, a key or mouse event already waiting skips it; with
// the retrace sleep off, retrace waits only show the page.
TEST_F(RetraceTest, IdleSleepsOnTheInputUntilTheEarliestMomentAsked) {
  vga_retrace_sleeps(false);
  for (int i = 0; i < 3; i++) vga_wait_retrace();
  EXPECT_TRUE(term_.waits.empty());
  EXPECT_EQ(3u, term_.shown_page0.size());

  console_wake_at(900000000);
  console_wake_at(250000000);
  console_idle();
  EXPECT_EQ(std::vector<uint64_t>{250000000}, term_.waits);
  EXPECT_EQ(250000000u, clock_.now_ns());
  EXPECT_EQ(4u, term_.shown_page0.size());  // shown before the sleep

  term_.arrival = 1000;  // nothing asked: a minute at most, and a key ends it
  console_idle();
  EXPECT_EQ(60000000000ull, term_.waits.back());
  EXPECT_EQ(250001000u, clock_.now_ns());
  console_wake_at(clock_.now_ns() + 5);
  console_idle();  // the key still waits: no sleep
  EXPECT_EQ(2u, term_.waits.size());
  getch();
  getch();
  mouse_put(MOUSE_WHEEL_UP, 1, 1);
  console_idle();
  EXPECT_EQ(2u, term_.waits.size());
  mouse_flush();
  console_wake_at(clock_.now_ns());  // a moment already come
  console_idle();
  EXPECT_EQ(2u, term_.waits.size());
}

}  // namespace
