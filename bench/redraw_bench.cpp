// The cost of showing the 80x25 page through the ncursesw terminal backend,
// on a pseudo-terminal whose other end is drained.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/console.h"
#include "platform/terminal.h"

namespace {

std::atomic<long> g_bytes{0};

bool ensure_terminal(benchmark::State &state) {
  static int ok = -1;
  if (ok < 0) {
    int master, slave;
    ok = 0;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      state.SkipWithError("no pseudo-terminal");
      return false;
    }
    setenv("TERM", "xterm-256color", 1);
    FILE *io = fdopen(slave, "r+");
    char why[128];
    if (!terminal_start_on(io, io, why, sizeof why)) {
      state.SkipWithError(why);
      return false;
    }
    std::thread([master] {
      char buf[65536];
      for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        g_bytes += n;
      }
    }).detach();
    ok = 1;
  }
  return ok == 1;
}

void BM_FullRedraw(benchmark::State &state) {
  if (!ensure_terminal(state)) return;
  long before = g_bytes;
  int frame = 0;
  for (auto _ : state) {
    // Every cell changes: the character and the colours differ each frame.
    for (int i = 0; i < TEXT_COLS * TEXT_ROWS; i++) {
      vtxt[i * 2] = static_cast<unsigned char>('A' + (i + frame) % 26);
      vtxt[i * 2 + 1] = static_cast<unsigned char>((frame & 1) ? 0x1E : 0x2F);
    }
    frame++;
    console_present();
  }
  usleep(100000);
  state.counters["bytes_per_frame"] =
      static_cast<double>(g_bytes - before) / static_cast<double>(frame ? frame : 1);
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMicrosecond);

// What an idle main-loop pass costs at the terminal: nothing has changed.
void BM_UnchangedPresent(benchmark::State &state) {
  if (!ensure_terminal(state)) return;
  console_present();
  usleep(100000);
  long before = g_bytes;
  for (auto _ : state) console_present();
  usleep(100000);
  state.counters["bytes_total"] = static_cast<double>(g_bytes - before);
}
BENCHMARK(BM_UnchangedPresent)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  console_restore();
  benchmark::Shutdown();
  return 0;
}
