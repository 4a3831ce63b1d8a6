// The cost of showing the page through the ncursesw terminal backend, on a
// pseudo-terminal whose other end is drained (xterm-256color, or the type in
// ZUNA_BENCH_TERM; the locale's codeset decides UTF-8 or not): every cell changed at 80x25,
// nothing changed, and the whole main screen drawn anew in windows of
// several sizes (bytes per repaint beside the cells), and a cursor key from
// its arrival to its picture.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "app/diskpanel.h"
#include "app/mainloop.h"
#include "app/mainscreen.h"
#include "app/state.h"
#include "bench/bench_lists.h"
#include "platform/console.h"
#include "platform/terminal.h"
#include "session/devlist.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace {

std::atomic<long> g_bytes{0};
int g_master = -1;

bool ensure_terminal(benchmark::State &state) {
  static int ok = -1;
  if (ok < 0) {
    int master, slave;
    ok = 0;
    winsize ws{};
    ws.ws_col = TEXT_COLS;
    ws.ws_row = TEXT_ROWS;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
      state.SkipWithError("no pseudo-terminal");
      return false;
    }
    // xterm-256color unless ZUNA_BENCH_TERM names another terminal type.
    const char *term = getenv("ZUNA_BENCH_TERM");
    setenv("TERM", term && term[0] ? term : "xterm-256color", 1);
    FILE *io = fdopen(slave, "r+");
    char why[128];
    if (!terminal_start_on(io, io, why, sizeof why)) {
      state.SkipWithError(why);
      return false;
    }
    g_master = master;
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

// The terminal's window takes the size `cols` x `rows`, and the picture with
// it: false (the benchmark skipped) where the picture did not follow.
bool size_window(int cols, int rows, benchmark::State *state = nullptr) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ioctl(g_master, TIOCSWINSZ, &ws);
  raise(SIGWINCH);
  console_present();
  if (text_cols() == cols && text_rows() == rows) return true;
  if (state) state->SkipWithError("the picture did not take the window's size");
  return false;
}

void paint_main_screen() {
  draw_background();
  aff_rio_files();
  aff_hd_files();
}

// A full repaint of the main screen in a window of Arg(0) x Arg(1) with
// Arg(2) files on the player and as many in the directory (15: the panels
// of 80x25 full; 60: every panel full): from a blank page to the whole
// screen, as after a clear. Counts the bytes each repaint sends.
void BM_MainScreenRepaint(benchmark::State &state) {
  if (!ensure_terminal(state)) return;
  const int cols = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
  if (!size_window(cols, rows, &state)) return;
  fill_lists(static_cast<int>(state.range(2)), static_cast<int>(state.range(2)));
  inuse = 1;
  selec = start = hd_selec = hd_start = 0;
  long bytes = 0, repaints = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bios_set_video_mode3();
    console_present();
    usleep(20000);
    long before = g_bytes;
    state.ResumeTiming();
    paint_main_screen();
    console_present();
    state.PauseTiming();
    usleep(20000);
    bytes += g_bytes - before;
    repaints++;
    state.ResumeTiming();
  }
  state.counters["bytes_per_repaint"] =
      static_cast<double>(bytes) / static_cast<double>(repaints ? repaints : 1);
  state.counters["cells"] = cols * rows;
  size_window(TEXT_COLS, TEXT_ROWS);
}
BENCHMARK(BM_MainScreenRepaint)
    ->Args({80, 25, 15})
    ->Args({200, 50, 15})
    ->Args({80, 25, 60})
    ->Args({132, 43, 60})
    ->Args({200, 50, 60})
    ->Iterations(30)
    ->Unit(benchmark::kMicrosecond);

// A cursor key (Down and Up in turn) in a window of Arg(0) x Arg(1), 40
// rows in the directory, from the key taken to its picture sent, as the main
// loop answers it: the pass that reads the key and moves the cursor, then the
// pass that draws the moved bar and shows it. Counts the bytes sent per key.
void BM_KeyToScreen(benchmark::State &state) {
  if (!ensure_terminal(state)) return;
  const int cols = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
  if (!size_window(cols, rows, &state)) return;
  fill_lists(15, 40);
  inuse = 1;
  selec = start = hd_selec = hd_start = 0;
  vga_retrace_sleeps(false);
  cursor_off();
  zuna_paint_pass();
  setpage(0);
  console_present();
  usleep(20000);
  long before = g_bytes, keys = 0;
  for (auto _ : state) {
    zuna_paint_pass();
    apply_key(keys % 2 ? K_UP : K_DOWN);
    setpage(0);
    zuna_paint_pass();
    setpage(0);
    console_present();
    keys++;
  }
  usleep(100000);
  state.counters["bytes_per_key"] =
      static_cast<double>(g_bytes - before) / static_cast<double>(keys ? keys : 1);
  vga_retrace_sleeps(true);
  size_window(TEXT_COLS, TEXT_ROWS);
}
BENCHMARK(BM_KeyToScreen)->Args({80, 25})->Args({200, 50})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  console_restore();
  benchmark::Shutdown();
  return 0;
}
