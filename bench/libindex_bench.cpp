// The library index of 20,000 songs: a warm process's look-ups (the index
// read from its file, then each song's status taken and its entry found),
// and writing the whole index back. The songs are small files in 200
// folders whose facts are kept as a probe would keep them (the probe's own
// cost is sync's and info's, in bench/library.sh).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/libindex.h"
#include "platform/test_support.h"

namespace {

constexpr int SONGS = 20000;

struct Library {
  TempDrive drive;
  TempDir cache;
  std::unique_ptr<ScopedCacheHome> home;
  std::vector<std::string> paths;  // DOS paths
};

// Made once for every benchmark of the run, the index written.
Library &library() {
  static std::unique_ptr<Library> lib;
  if (lib) return *lib;
  lib = std::make_unique<Library>();
  lib->home = std::make_unique<ScopedCacheHome>(lib->cache.root());
  library_index_enable(true);
  for (int i = 0; i < SONGS; i++) {
    char rel[96];
    snprintf(rel, sizeof rel, "Artist %03d - Album %03d/%03d-%02d Title of the song.mp3", i / 100,
             i / 100, i / 100, i % 100);
    lib->drive.put(rel, std::string(64, 'x'));
    lib->paths.push_back(std::string("c:/") + rel);
    std::string host;
    SongKey key;
    SongFacts f;
    if (!library_find(lib->paths.back().c_str(), &host, &key, &f)) std::abort();
    f.has = FACT_PROBE | FACT_TAGS;
    f.probe.format = AUDIO_MPEG;
    f.probe.verdict = VERDICT_PLAYS;
    f.probe.rate = 44100;
    f.probe.channels = 2;
    f.probe.kbps = 192;
    f.probe.ms = 215000 + i;
    f.probe.size = f.probe.audio_end = 5200000 + static_cast<uint64_t>(i);
    f.probe.audio_start = 4096;
    snprintf(f.tags.artist, sizeof f.tags.artist, "Artist %03d", i / 100);
    snprintf(f.tags.title, sizeof f.tags.title, "Title of the song %d", i % 100);
    snprintf(f.tags.album, sizeof f.tags.album, "Album %03d", i / 100);
    f.tagged = 1;
    library_keep(host, key, f);
  }
  char why[256];
  if (!library_index_save(why, sizeof why)) std::abort();
  return *lib;
}

void BM_WarmLookups(benchmark::State &state) {
  Library &lib = library();
  for (auto _ : state) {
    library_index_reset();  // as a new process: read the file again
    int found = 0;
    for (const std::string &p : lib.paths) {
      std::string host;
      SongKey key;
      SongFacts f;
      found += library_find(p.c_str(), &host, &key, &f) && (f.has & FACT_PROBE);
    }
    if (found != SONGS) state.SkipWithError("an entry was not found");
  }
  state.counters["songs"] = SONGS;
}
BENCHMARK(BM_WarmLookups)->Unit(benchmark::kMillisecond);

void BM_WriteWholeIndex(benchmark::State &state) {
  Library &lib = library();
  std::string host;
  SongKey key;
  SongFacts f;
  library_find(lib.paths[0].c_str(), &host, &key, &f);
  char why[256];
  for (auto _ : state) {
    library_keep(host, key, f);  // something learnt: the whole file is written
    if (!library_index_save(why, sizeof why)) state.SkipWithError(why);
  }
  std::vector<uint8_t> bytes = lib.cache.get("zuna/" + std::string(LIBRARY_INDEX_FILE));
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_WriteWholeIndex)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
