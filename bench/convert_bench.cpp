// Conversion on the way in: how fast one core converts (as a multiple of
// real time, beside the lame program on the same audio in the same run), and
// what converting ahead of the link costs a batch: eight 4-minute FLAC files
// sent at real timing in UHS mode, from a cold cache, against the same batch
// already converted plus the first file's conversion (the goal: at most 1.05
// times that). ZUNA_BENCH_MINUTES sets the files' length (default 4).
// Beside the ffmpeg program and `flac -d | lame`: the same FLAC files at 44.1,
// 48 and 96 kHz converted by each on one core, the best of
// ZUNA_BENCH_ROUNDS rounds (default 3), taken in turn.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/convert_up.h"
#include "app/transfer.h"
#include "audio/convert.h"
#include "audio/decode.h"
#include "audio/probe.h"
#include "audio/test_audio.h"
#include "devicelink/crio.h"
#include "emulator/player.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/iobus.h"
#include "platform/test_support.h"
#include "session/session.h"

namespace {

constexpr uint16_t BASE = 0x378;

double minutes() {
  const char *m = getenv("ZUNA_BENCH_MINUTES");
  double v = m ? atof(m) : 4.0;
  return v > 0 ? v : 4.0;
}

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int discard(void *, const unsigned char *, size_t) {
  return 1;
}

// Converts the host file `path` on this thread: seconds taken.
double convert_once(const std::string &path, int kind) {
  ConvPlan p;
  char why[256];
  if (!convert_plan(path.c_str(), kind, 128, &p, why, sizeof why)) return -1;
  const double t0 = now_s();
  int64_t bytes;
  if (!convert_run(path.c_str(), p, ConvSink{discard, nullptr}, nullptr, nullptr, &bytes, why,
                   sizeof why))
    return -1;
  return now_s() - t0;
}

// Speed of one core: our converter on a FLAC (44.1 kHz, and 48 kHz with the
// resampler), and the lame program on a WAV of the same audio.
void BM_ConvertOneCore(benchmark::State &state) {
  TempDir dir;
  const double secs = minutes() * 60;
  const std::string flac = dir.host("a.flac"), flac48 = dir.host("b.flac"), wav = dir.host("a.wav");
  if (!test_write_sound(flac, "flac", secs, 44100, 2) ||
      !test_write_sound(flac48, "flac", secs, 48000, 2) ||
      !test_write_sound(wav, "wav", secs, 44100, 2)) {
    state.SkipWithError("cannot write the test audio");
    return;
  }
  double ours = 0, ours48 = 0, lame = 0;
  for (auto _ : state) {
    ours = convert_once(flac, DEC_SNDFILE);
    ours48 = convert_once(flac48, DEC_SNDFILE);
    const double t0 = now_s();
    int rc = run_program({"lame", "--silent", "--cbr", "-b", "128", "-q", "3", "-m", "j", wav,
                          dir.host("lame.mp3")});
    lame = rc == 0 ? now_s() - t0 : -1;
  }
  state.counters["zuna_x_realtime"] = ours > 0 ? secs / ours : 0;
  state.counters["zuna48k_x_realtime"] = ours48 > 0 ? secs / ours48 : 0;
  state.counters["lame_x_realtime"] = lame > 0 ? secs / lame : 0;
}
BENCHMARK(BM_ConvertOneCore)->Unit(benchmark::kSecond)->Iterations(1);

int rounds() {
  const char *r = getenv("ZUNA_BENCH_ROUNDS");
  int v = r ? atoi(r) : 3;
  return v > 0 ? v : 3;
}

// Keeps this thread, and the programs it starts, on the one core it runs on
// (as taskset does) while it lives.
struct OneCore {
  OneCore() {
    ok = sched_getaffinity(0, sizeof all, &all) == 0;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(std::max(0, sched_getcpu()), &one);
    ok = ok && sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OneCore() {
    if (ok) sched_setaffinity(0, sizeof all, &all);
  }
  cpu_set_t all;
  bool ok = false;
};

// Seconds a program takes, or -1 when it fails.
double timed(const std::vector<std::string> &argv) {
  const double t0 = now_s();
  return run_program(argv) == 0 ? now_s() - t0 : -1;
}

// The three converters on one FLAC at the rate (and bits) of the argument:
// 44100 and 48000 at 16 bits, 96000 at 24, a tone over noise made by ffmpeg.
void BM_ConvertBesideFfmpeg(benchmark::State &state) {
  if (!have_program("ffmpeg") || !have_program("flac") || !have_program("lame")) {
    state.SkipWithError("needs the ffmpeg, flac and lame programs");
    return;
  }
  TempDir dir;
  const int rate = static_cast<int>(state.range(0));
  const std::string secs = std::to_string(minutes() * 60);
  const std::string flac = dir.host("in.flac"), out = dir.host("out.mp3");
  const std::string src =
      "aevalsrc=exprs=0.3*sin(2*PI*440*t)+0.1*sin(2*PI*3100*t)+0.05*(random(0)-"
      "0.5)|0.3*sin(2*PI*550*t)+0.05*(random(1)-0.5):s=" +
      std::to_string(rate) + ":d=" + secs;
  if (run_program({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", src, "-c:a", "flac",
                   "-sample_fmt", rate > 48000 ? "s32" : "s16", "-bits_per_raw_sample",
                   rate > 48000 ? "24" : "16", "-y", flac}) != 0) {
    state.SkipWithError("ffmpeg cannot write the test audio");
    return;
  }
  // The pipe through a shell: the paths are the temporary folder's own.
  const std::string pipe = "flac -d -s -c '" + flac +
                           "' | lame --silent --cbr -b 128 -q 3 -m j --resample 44.1 - '" + out +
                           "'";
  double ours = 1e9, ffmpeg = 1e9, piped = 1e9;
  OneCore core;
  if (!core.ok) {
    state.SkipWithError("cannot keep to one core");
    return;
  }
  for (auto _ : state) {
    for (int r = 0; r < rounds(); r++) {
      const double z = convert_once(flac, DEC_SNDFILE);
      const double f =
          timed({"ffmpeg", "-v", "error", "-nostdin", "-threads", "1", "-i", flac, "-ar", "44100",
                 "-c:a", "libmp3lame", "-b:a", "128k", "-compression_level", "3", "-y", out});
      const double p = timed({"sh", "-c", pipe});
      if (z < 0 || f < 0 || p < 0) {
        state.SkipWithError("a conversion failed");
        return;
      }
      ours = std::min(ours, z);
      ffmpeg = std::min(ffmpeg, f);
      piped = std::min(piped, p);
    }
  }
  state.counters["zuna_s"] = ours;
  state.counters["ffmpeg_s"] = ffmpeg;
  state.counters["flac_lame_s"] = piped;
  state.counters["zuna_per_ffmpeg"] = ours / ffmpeg;
  state.counters["zuna_per_flac_lame"] = ours / piped;
}
BENCHMARK(BM_ConvertBesideFfmpeg)
    ->Arg(44100)
    ->Arg(48000)
    ->Arg(96000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// The emulated player at real timing on the bus, the link in UHS mode.
struct Player {
  Player() : player(BASE) {
    set_clock(nullptr);
    player.set_real_timing(true);
    iobus_attach(BASE, 3, &player);
    WUBO_open_port(BASE);
    change_link_mode(1);
    cRio->Initialize();
  }
  ~Player() { change_link_mode(-1); }
  ScopedHeadless screen;
  DetachedBus bus;
  EmulatedPlayer player;
};

// Sends the batch through the conversions: seconds from the first prepare to
// the last block stored.
double send_batch(const std::vector<std::string> &dos_paths) {
  const double t0 = now_s();
  std::vector<std::shared_ptr<ConvertedSource>> srcs;
  Conversions conv(ConvertChoice().kbps);
  for (const std::string &p : dos_paths) {
    AudioProbe probe;
    char why[512];
    audio_probe_file(p.c_str(), &probe);
    auto s = conv.add(p.c_str(), p.substr(p.rfind('/') + 1).c_str(), probe, why, sizeof why);
    if (!s || !s->Measure(why, sizeof why)) return -1;
    srcs.push_back(s);
  }
  conv.start();
  for (size_t i = 0; i < srcs.size(); i++) {
    if (upload_source(*srcs[i], false, i + 1 < srcs.size(), [] {}) != 1) return -1;
    srcs[i]->Done();
  }
  return now_s() - t0;
}

void BM_BatchAheadOfTheLink(benchmark::State &state) {
  TempDrive drive;
  TempDir cache;
  ScopedCacheHome home(cache.root());
  const double secs = minutes() * 60;
  std::vector<std::string> paths;
  for (int i = 0; i < 8; i++) {
    std::string name = "song" + std::to_string(i) + ".flac";
    if (!test_write_sound(drive.host(name), "flac", secs + i, 44100, 2)) {
      state.SkipWithError("cannot write the test audio");
      return;
    }
    paths.push_back("c:/" + name);
  }
  double cold = 0, warm = 0, first = 0;
  for (auto _ : state) {
    first = convert_once(drive.host("song0.flac"), DEC_SNDFILE);
    {
      Player p;
      cold = send_batch(paths);  // the cache empty: everything converts
    }
    {
      Player p;
      warm = send_batch(paths);  // the same batch, converted already
    }
  }
  state.counters["cold_s"] = cold;
  state.counters["converted_s"] = warm;
  state.counters["first_conversion_s"] = first;
  state.counters["ratio"] = warm + first > 0 ? cold / (warm + first) : 0;
}
BENCHMARK(BM_BatchAheadOfTheLink)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
