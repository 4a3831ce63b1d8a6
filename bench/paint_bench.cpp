// Time of one main-loop painting pass: the background with its figures and
// title, then 15 rows of each panel, some of them long enough to scroll.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "app/diskpanel.h"
#include "app/mainloop.h"
#include "app/mainscreen.h"
#include "bench/bench_lists.h"
#include "platform/console.h"
#include "platform/test_support.h"
#include "session/devlist.h"

namespace {

void BM_PaintPass(benchmark::State &state) {
  ScopedHeadless screen;
  fill_lists(15, 15);
  for (auto _ : state) {
    draw_background();
    for (int i = 0; i < 15; i++) {
      gotoxy(2, 8 + i);
      aff_rio_file(i, i == 0 ? WHITE : LIGHTCYAN, i == 0 ? GREEN : BLUE);
      gotoxy(41, 8 + i);
      aff_hd_file(i, dir[i] ? LIGHTGREEN : LIGHTCYAN, BLUE);
    }
    scroll_timer = scroll_timer == 3 ? 0 : scroll_timer + 1;
    benchmark::DoNotOptimize(vtxt[0]);
  }
}

}  // namespace

BENCHMARK(BM_PaintPass)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
