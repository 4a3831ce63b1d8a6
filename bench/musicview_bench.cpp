// The disk panel's music view over a folder of 10,000 tagged songs (each an
// ID3v2.3 tag with an 8 KB picture before a second of MPEG frames): listing
// it and painting the first screen in the plain view and in the music view
// (tags not read yet, or kept from an earlier visit), one Page Down with the
// tags of the new rows to read, one pass of the play time's count, and the
// whole count of the folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/diskpanel.h"
#include "app/mainloop.h"
#include "app/mainscreen.h"
#include "app/musicview.h"
#include "app/state.h"
#include "audio/test_audio.h"
#include "platform/cp437.h"
#include "platform/headless.h"
#include "platform/test_support.h"

namespace {

constexpr int SONGS = 10000;
constexpr signed char KEY_PGDN = -81;

// The folder, made once for every benchmark of the run.
TempDrive &folder() {
  static std::unique_ptr<TempDrive> drive;
  if (drive) return *drive;
  drive = std::make_unique<TempDrive>();
  TestFrames f;
  f.count = 40;
  const std::string frames = test_mpeg_frames(f);
  drive->put("template.mp3", frames);
  for (int i = 0; i < SONGS; i++) {
    char n[64];
    snprintf(n, sizeof n, "%05d track.mp3", i);
    drive->put(n, frames);
    TestTags t;
    t.artist = "Artist " + std::to_string(i % 97);
    t.title = "Title number " + std::to_string(i);
    t.picture_bytes = 8192;
    if (!test_tag_mp3(drive->host(n), t)) std::abort();
  }
  std::remove(drive->host("template.mp3").c_str());
  return *drive;
}

void paint() {
  draw_background();
  aff_rio_files();
  aff_hd_files();
}

bool counting() {
  std::string least;
  utf8_to_cp437("≥", &least);
  return headless::text(41, 24, 39).find(least) != std::string::npos;
}

// Listing the folder and painting the first screen, as entering it does.
void list_and_paint(benchmark::State &state, char music, bool kept) {
  folder();
  ScopedHeadless screen;
  hd_music = music;
  inuse = 1;
  get_diskfiles();
  paint();
  for (auto _ : state) {
    if (!kept) {
      state.PauseTiming();
      music_forget();
      state.ResumeTiming();
    }
    hd_selec = hd_start = 0;
    get_diskfiles();
    paint();
    benchmark::DoNotOptimize(hd_n_files);
  }
  state.counters["listed"] = hd_n_files;
  hd_music = 0;
  music_forget();
}

void BM_ListPlain(benchmark::State &state) {
  list_and_paint(state, 0, false);
}
void BM_ListMusicNew(benchmark::State &state) {
  list_and_paint(state, 1, false);
}
void BM_ListMusicKept(benchmark::State &state) {
  list_and_paint(state, 1, true);
}

// One pass of Page Down onto 15 rows whose tags are not read yet (the
// whole folder's count not done: it waits for the passes after).
void page_down(benchmark::State &state, char music) {
  folder();
  ScopedHeadless screen;
  hd_music = music;
  inuse = 1;
  get_diskfiles();
  unsigned long reads = 0;
  for (auto _ : state) {
    state.PauseTiming();
    music_forget();
    hd_selec = 14;
    hd_start = 0;
    paint();
    const unsigned long before = music_reads();
    state.ResumeTiming();
    apply_key(KEY_PGDN);
    paint();
    reads += music_reads() - before;
  }
  state.counters["reads"] = benchmark::Counter((double)reads, benchmark::Counter::kAvgIterations);
  hd_music = 0;
  music_forget();
}

void BM_PageDownPlain(benchmark::State &state) {
  page_down(state, 0);
}
void BM_PageDownMusic(benchmark::State &state) {
  page_down(state, 1);
}

// One pass of the count on a screen at rest: the most a pass spends on it.
void BM_CountPass(benchmark::State &state) {
  folder();
  ScopedHeadless screen;
  hd_music = 1;
  inuse = 1;
  get_diskfiles();
  unsigned long reads = 0;
  for (auto _ : state) {
    state.PauseTiming();
    music_forget();
    hd_selec = hd_start = 0;
    paint();  // the rows shown
    const unsigned long before = music_reads();
    state.ResumeTiming();
    paint();
    reads += music_reads() - before;
  }
  state.counters["reads"] = benchmark::Counter((double)reads, benchmark::Counter::kAvgIterations);
  hd_music = 0;
  music_forget();
}

// The whole folder's play time, from no tag read to the footer's figure.
void BM_CountFolder(benchmark::State &state) {
  folder();
  ScopedHeadless screen;
  hd_music = 1;
  inuse = 1;
  get_diskfiles();
  int passes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    music_forget();
    hd_selec = hd_start = 0;
    state.ResumeTiming();
    paint();
    passes = 1;
    while (counting()) {
      paint();
      passes++;
    }
  }
  state.counters["passes"] = passes;
  hd_music = 0;
  music_forget();
}

}  // namespace

BENCHMARK(BM_ListPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListMusicNew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListMusicKept)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDownPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDownMusic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountFolder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
