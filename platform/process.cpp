// Exit handlers, the tests' exit hook, and the signals that end the program.
#include "platform/process.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "platform/console.h"

volatile int g_signal_pending = 0;

namespace {

constexpr int MAX_HANDLERS = 32;
void (*g_handlers[MAX_HANDLERS])();
int g_n_handlers = 0;
bool g_throw = false;
bool g_exiting = false;
bool g_deferred = false;
bool g_by_signal = false;
char g_note[256];
const char *g_program = "zuna";
// Set by the end-signal handler too: the stop of work that runs on other
// threads (a lock-free atomic store is safe in a handler).
std::atomic<std::atomic<int> *> g_signal_flag{nullptr};
volatile int g_transfer_stop = 0;

void on_end_signal(int sig) {
  g_signal_pending = sig;
  if (std::atomic<int> *f = g_signal_flag.load()) f->store(1);
}

void on_crash_signal(int sig) {
  // Best effort: give the terminal back before the process dies.
  console_restore();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

namespace dos {

int atexit(void (*f)()) {
  for (int i = 0; i < g_n_handlers; i++)
    if (g_handlers[i] == f) return 0;
  if (g_n_handlers < MAX_HANDLERS) g_handlers[g_n_handlers++] = f;
  return 0;
}

void exit(int code) {
  if (!g_exiting) {
    g_exiting = true;
    for (int i = g_n_handlers - 1; i >= 0; i--) g_handlers[i]();
  }
  console_restore();
  if (g_by_signal) {
    g_by_signal = false;
    if (g_note[0]) fprintf(stderr, "%s\n", g_note);
  }
  if (g_throw) {
    g_exiting = false;
    throw ProgramExit{code};
  }
  std::exit(code);
}

}  // namespace dos

void open_missing_std_fds() {
  // Opened in order, so each takes the lowest free number: the one missing.
  for (int fd = 0; fd <= 2; fd++)
    if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) < 0) std::_Exit(2);
}

void return_big_blocks_to_system() {
  // A fixed threshold: left to itself, the allocator raises it after the
  // first such block is freed, and later ones stay in the heap for good.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);
}

void throw_on_exit(bool on) {
  g_throw = on;
}

void install_signal_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_end_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a waiting read returns and sees the flag
  // SIGQUIT (Ctrl-\ on the terminal) ends the program as SIGTERM does, at a
  // block boundary; so does a closed pipe on the output (`sync DIR | head
  // -1`): the write fails with EPIPE and the command stops at its next block.
  for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) sigaction(s, &sa, nullptr);
  struct sigaction crash {};
  crash.sa_handler = on_crash_signal;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_RESETHAND;
  // The resource limits' SIGXCPU ends the process with a core dump like a
  // crash, and so takes the same way out.
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU, SIGSYS, SIGTRAP})
    sigaction(s, &crash, nullptr);
  // A file grown past the size limit (ulimit -f) makes the write fail
  // instead, and the copy shows its "error writing" box.
  signal(SIGXFSZ, SIG_IGN);
}

bool defer_signals(bool on) {
  bool was = g_deferred;
  g_deferred = on;
  return was;
}

int signal_stop_pending() {
  return g_deferred ? g_signal_pending : 0;
}

void set_signal_flag(std::atomic<int> *flag) {
  g_signal_flag.store(flag);
}

void ask_transfer_stop(bool on) {
  g_transfer_stop = on ? 1 : 0;
}

int transfer_stop_asked() {
  return g_transfer_stop;
}

void end_on_signal() {
  int s = g_signal_pending;
  if (s != 0) {
    g_signal_pending = 0;
    g_by_signal = true;
    dos::exit(128 + s);
  }
}

void check_signals() {
  if (!g_deferred) end_on_signal();
}

void set_signal_note(const char *format, ...) {
  g_note[0] = 0;
  if (!format) return;
  va_list ap;
  va_start(ap, format);
  vsnprintf(g_note, sizeof g_note, format, ap);
  va_end(ap);
}

const char *signal_note() {
  return g_note;
}

void set_program_name(const char *name) {
  g_program = name;
}

const char *program_name() {
  return g_program;
}
