// The clock, the I/O bus and the exit path.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/iobus.h"
#include "platform/process.h"
#include "platform/recording_port.h"
#include "platform/test_support.h"

namespace {

TEST(ClockTest, CountsNinetyOneTicksPerSecondFromFirstCall) {
  ScopedFakeClock fake(0);
  fake.advance(123456789);
  // The first read sets tick zero, so the 123456789 ns that passed before it do not count. From
  // there one second gives 91 ticks and three seconds give 273.
  EXPECT_EQ(0, dos::clock());
  fake.advance(1000000000);
  EXPECT_EQ(91, dos::clock());
  fake.advance(2000000000);
  EXPECT_EQ(273, dos::clock());
  fake.set_wall(900000000);
  EXPECT_EQ(900000000, dos::time());
}

TEST(ClockTest, BusyWaitOnTheFakeClockEnds) {
  ScopedFakeClock fake;
  long t = dos::clock() + 18;
  // Nothing in the loop advances the clock, so the reads themselves must move time on, or the wait
  // would never end.
  long reads = 0;
  while (dos::clock() < t) reads++;
  EXPECT_GT(reads, 0);
}

TEST(IoBusTest, EmptyAddressReadsFFAndIsNotReachable) {
  DetachedBus bus;
  EXPECT_EQ(0xFF, inportb(0x379));
  outportb(0x378, 0x12);  // ignored
  char why[64];
  PortFault fault = PORT_FAULT_NONE;
  EXPECT_EQ(0, iobus_reach(0x378, why, sizeof why, &fault));
  EXPECT_STREQ("no parallel port at this address", why);
  EXPECT_EQ(PORT_FAULT_NO_PORT, fault);
}

TEST(IoBusTest, DeviceClaimsItsThreeRegisters) {
  DetachedBus bus;
  RecordingPort port(0x278);
  ASSERT_TRUE(iobus_attach(0x278, 3, &port));
  port.script_status({0x80});
  outportb(0x278, 0xA8);
  outportb(0x27A, 0x0C);
  EXPECT_EQ(0x80, inportb(0x279));
  EXPECT_EQ(0x08, inportb(0x279));
  // 0x27B is offset 3, one past the claimed range 0x278-0x27A, so it reads like an empty address
  // and is not among the two status reads counted below.
  EXPECT_EQ(0xFF, inportb(0x27B));  // outside the device
  // Writes are recorded by offset from the base: 0x27A - 0x278 = 2.
  EXPECT_EQ((std::vector<std::pair<int, uint8_t>>{{0, 0xA8}, {2, 0x0C}}), port.writes());
  EXPECT_EQ(2, port.status_reads());
  char why[64];
  // Starts at the opposite of the expected value, so the check below passes only if iobus_reach()
  // stores the result.
  PortFault fault = PORT_FAULT_NO_PORT;
  EXPECT_EQ(1, iobus_reach(0x278, why, sizeof why, &fault));
  EXPECT_EQ(PORT_FAULT_NONE, fault);
}

int g_calls;
void first_handler() {
  // Appends a digit per call, so the final number shows both the order and the count of calls.
  g_calls = g_calls * 10 + 1;
}
void second_handler() {
  g_calls = g_calls * 10 + 2;
}

TEST(ExitTest, HandlersRunLastFirstOnceEachThenTheHookThrows) {
  g_calls = 0;
  ExitCatcher exits;
  dos::atexit(first_handler);
  dos::atexit(second_handler);
  dos::atexit(first_handler);
  try {
    dos::exit(29);
    FAIL();
  } catch (const ProgramExit &e) {
    EXPECT_EQ(29, e.code);
  }
  // second_handler gives 2, then first_handler 2 * 10 + 1 = 21. Running the repeated registration
  // as well would give 121.
  EXPECT_EQ(21, g_calls);
}

TEST(ExitTest, PendingSignalEndsTheProgramWithItsStatus) {
  ExitCatcher exits;
  g_signal_pending = 15;
  try {
    check_signals();
    FAIL();
  } catch (const ProgramExit &e) {
    EXPECT_EQ(128 + 15, e.code);
  }
  EXPECT_EQ(0, g_signal_pending);
}

// Tells the parent through a pipe that the terminal was given back.
class PipeBackend : public ConsoleBackend {
 public:
  int fd = -1;
  void present(const unsigned char *, int, int, bool) override {}
  void pump_input(int) override {}
  void restore() override {
    char c = 'r';
    if (write(fd, &c, 1) != 1) _exit(3);
  }
};

// Runs a child that installs the handlers and raises `sig`; gives its wait
// status and whether it restored the terminal.
void raise_in_child(int sig, int *status, bool *restored) {
  int p[2];
  // A failed ASSERT returns from this helper only; the calling test goes on with the values it set
  // beforehand.
  ASSERT_EQ(0, pipe(p));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    close(p[0]);
    static PipeBackend b;
    b.fd = p[1];
    console_set_backend(&b);
    install_signal_handlers();
    raise(sig);
    // Reached only when the signal did not kill the child; _exit() skips the exit handlers and
    // test state copied from the parent.
    _exit(0);
  }
  // While the parent holds a write end, the read below would block forever if the child wrote
  // nothing.
  close(p[1]);
  ASSERT_EQ(pid, waitpid(pid, status, 0));
  char c = 0;
  *restored = read(p[0], &c, 1) == 1;
  close(p[0]);
}

TEST(ExitTest, SignalsThatKillGiveTheTerminalBack) {
  // A CPU limit sends SIGXCPU, which dumps core by default. (Ctrl-\'s
  // SIGQUIT ends the program at a block boundary, as SIGTERM does.)
  for (int sig : {SIGXCPU}) {
    int status = 0;
    bool restored = false;
    raise_in_child(sig, &status, &restored);
    EXPECT_TRUE(restored) << sig;
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(sig, WTERMSIG(status));
  }
}

TEST(ExitTest, AFileSizeLimitFailsTheWriteInsteadOfKilling) {
  int status = 0;
  bool restored = true;
  raise_in_child(SIGXFSZ, &status, &restored);
  ASSERT_TRUE(WIFEXITED(status));
  // Status 0 comes from the _exit(0) after raise(), which shows that the child outlived the
  // signal.
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_FALSE(restored);
}

}  // namespace
