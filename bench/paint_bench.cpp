// Time of one main-loop painting pass: the background with its figures and
// title, then 15 rows of each panel, some of them long enough to scroll.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "app/diskpanel.h"
#include "app/mainloop.h"
#include "app/mainscreen.h"
#include "platform/console.h"
#include "platform/test_support.h"
#include "session/devlist.h"

namespace {

// Fills the two panels' global tables with fixed rows, then times repeated repaints of them on a
// headless screen. The fill runs before the timed loop, so only the drawing and the scroll step
// are measured.
void fill_lists() {
  n_files = 15;
  for (int i = 0; i < 15; i++) {
    snprintf(name[i], sizeof name[i],
             i % 3 ? "Track %02d.mp3" : "A long name of a song number %02d.mp3", i);
    size[i] = 3500000ul + (unsigned long)i * 1000;
    scroll[i] = 0;
    choosen[i] = i % 4 ? -1 : 1;
  }
  // The library may call the benchmark several times, so each fill starts the disk list afresh
  // before appending.
  hd_clear();
  for (int i = 0; i < 15; i++) {
    char n[64];
    snprintf(n, sizeof n, i % 3 ? "file%02d.mp3" : "A rather long file name, number %02d.mp3", i);
    hd_append(n, 4096ull * (unsigned long long)(i + 1), i < 3);
    hd_choosen[i] = i % 5 ? -1 : 1;
  }
  // The figures agree: 12000 used and 20768 remaining make 32768.
  total = 32768;
  used = 12000;
  remaining = 20768;
  set_hd_space(252ull << 30, 100ull << 30);
}

void BM_PaintPass(benchmark::State &state) {
  ScopedHeadless screen;
  fill_lists();
  for (auto _ : state) {
    draw_background();
    for (int i = 0; i < 15; i++) {
      gotoxy(2, 8 + i);
      aff_rio_file(i, i == 0 ? WHITE : LIGHTCYAN, i == 0 ? GREEN : BLUE);
      gotoxy(41, 8 + i);
      aff_hd_file(i, dir[i] ? LIGHTGREEN : LIGHTCYAN, BLUE);
    }
    // Goes 0, 1, 2, 3, 0, so successive passes draw at different scroll timer values.
    scroll_timer = scroll_timer == 3 ? 0 : scroll_timer + 1;
    benchmark::DoNotOptimize(vtxt[0]);
  }
}

}  // namespace

BENCHMARK(BM_PaintPass)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
