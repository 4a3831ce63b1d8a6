// Time to list a directory into the disk panel: 1,000, 50,000 and 100,000
// entries, every one of them kept and sorted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "app/diskpanel.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "platform/test_support.h"

namespace {

// Fills `drive` with `dirs` subdirectories and `files` files, created in
// shuffled order so that the search does not hand them over already sorted.
void fill(const TempDrive &drive, int dirs, int files) {
  std::vector<int> order(dirs + files);
  for (int i = 0; i < dirs + files; i++) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(1999));
  for (int i : order) {
    char n[64];
    if (i < dirs) {
      snprintf(n, sizeof n, "Album %05d", i);
      drive.mkdir(n);
    } else {
      snprintf(n, sizeof n, "track %05d.mp3", i);
      drive.put(n, "x");
    }
  }
}

void list(benchmark::State &state, int dirs, int files) {
  TempDrive drive;
  fill(drive, dirs, files);
  ScopedHeadless screen;
  for (auto _ : state) {
    get_diskfiles();
    benchmark::DoNotOptimize(hd_n_files);
  }
  state.counters["listed"] = hd_n_files;
}

// The two directory searches alone, without the table: what the platform's
// search costs of the listing times above.
void search(benchmark::State &state, int dirs, int files) {
  TempDrive drive;
  fill(drive, dirs, files);
  for (auto _ : state) {
    int n = 0;
    dos::ffblk f;
    for (int mask : {DIR_SEARCH, FILE_SEARCH})
      for (int done = dos::findfirst(filemask, &f, mask); !done; done = dos::findnext(&f)) n++;
    benchmark::DoNotOptimize(n);
  }
}

void BM_List1000(benchmark::State &state) {
  list(state, 24, 976);
}
void BM_List50000(benchmark::State &state) {
  list(state, 200, 49800);
}
void BM_List100000(benchmark::State &state) {
  list(state, 200, 99800);
}
void BM_Search50000(benchmark::State &state) {
  search(state, 200, 49800);
}

}  // namespace

BENCHMARK(BM_List1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_List50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_List100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search50000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
