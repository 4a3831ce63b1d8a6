// The device link's port traffic on the emulated player (instant timing):
// accesses per 32 KB block, the cost of one access through link, bus and
// player against the player alone, and a whole player written and read back.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devicelink/crio.h"
#include "devicelink/kept.h"
#include "emulator/player.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "platform/iobus.h"
#include "platform/test_support.h"

namespace {

constexpr uint16_t BASE = 0x378;

// Forwards to the player, counting (and optionally recording) every access.
class CountingPort : public PortDevice {
 public:
  struct Access {
    uint16_t port;
    bool write;
    uint8_t value;
  };
  explicit CountingPort(EmulatedPlayer *p) : player_(p) {}
  uint8_t in(uint16_t port) override {
    count++;
    if (record) log.push_back({port, false, 0});
    return player_->in(port);
  }
  void out(uint16_t port, uint8_t value) override {
    count++;
    if (record) log.push_back({port, true, value});
    player_->out(port, value);
  }
  void in_repeat(uint16_t port, int n) override {
    if (record) {
      PortDevice::in_repeat(port, n);
      return;
    }
    count += n;
    player_->in_repeat(port, n);
  }
  long count = 0;
  bool record = false;
  std::vector<Access> log;

 private:
  EmulatedPlayer *player_;
};

struct Rig {
  Rig() : player(std::make_unique<EmulatedPlayer>(BASE)), counter(player.get()) {
    set_clock(nullptr);
    iobus_attach(BASE, 3, &counter);
    rio.Set(BASE);
    rio.Initialize();
  }
  ScopedHeadless screen;
  DetachedBus bus;
  std::unique_ptr<EmulatedPlayer> player;
  CountingPort counter;
  CRio rio;
};

void set_mode(bool uhs) {
  IODELAY_1 = uhs ? 0 : 20000;
  IODELAY_2 = uhs ? 0 : 20;
}

std::vector<uint8_t> block_data() {
  return content(32768, 7);
}

// The figures of a benchmark that moves one block per iteration.
void report_block(benchmark::State &state, long accesses) {
  state.counters["accesses_per_block"] = static_cast<double>(accesses);
  state.counters["ns_per_access"] =
      benchmark::Counter(static_cast<double>(accesses) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(state.iterations() * 32768);
}

// Arg 1: UHS (IODELAY_1 = IODELAY_2 = 0); arg 0: normal mode (20000, 20).
void BM_BlockWrite(benchmark::State &state) {
  Rig rig;
  set_mode(state.range(0) != 0);
  std::vector<uint8_t> buf = block_data();
  long accesses = 0;
  for (auto _ : state) {
    rig.counter.count = 0;
    benchmark::DoNotOptimize(rig.rio.Tx32KBlock(buf.data(), 5, 4, 6));
    accesses = rig.counter.count;
  }
  report_block(state, accesses);
}
BENCHMARK(BM_BlockWrite)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_BlockRead(benchmark::State &state) {
  Rig rig;
  set_mode(true);
  std::vector<uint8_t> buf = block_data();
  rig.rio.Tx32KBlock(buf.data(), 5, 4, 6);
  set_mode(state.range(0) != 0);
  long accesses = 0;
  for (auto _ : state) {
    rig.counter.count = 0;
    benchmark::DoNotOptimize(rig.rio.Rx32KBlock(buf.data(), 5));
    accesses = rig.counter.count;
  }
  report_block(state, accesses);
}
BENCHMARK(BM_BlockRead)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same accesses as a UHS block write and read, replayed on the player
// alone: no link object, no bus lookup, no counting device.
void BM_BareAccessesOnPlayer(benchmark::State &state) {
  Rig rig;
  set_mode(true);
  std::vector<uint8_t> buf = block_data();
  rig.counter.record = true;
  rig.rio.Tx32KBlock(buf.data(), 5, 4, 6);
  rig.rio.Rx32KBlock(buf.data(), 5);
  rig.counter.record = false;
  const std::vector<CountingPort::Access> log = rig.counter.log;
  EmulatedPlayer &player = *rig.player;
  uint8_t sink = 0;
  for (auto _ : state) {
    for (const CountingPort::Access &a : log) {
      if (a.write)
        player.out(a.port, a.value);
      else
        sink ^= player.in(a.port);
    }
  }
  benchmark::DoNotOptimize(sink);
  state.counters["accesses"] = static_cast<double>(log.size());
  state.counters["ns_per_access"] =
      benchmark::Counter(static_cast<double>(log.size()) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareAccessesOnPlayer)->Unit(benchmark::kMillisecond);

// The same UHS write and read through the link, bus and player (no counting device).
void BM_LinkAccesses(benchmark::State &state) {
  Rig rig;
  set_mode(true);
  std::vector<uint8_t> buf = block_data();
  rig.counter.count = 0;
  rig.rio.Tx32KBlock(buf.data(), 5, 4, 6);
  rig.rio.Rx32KBlock(buf.data(), 5);
  const long per_round = rig.counter.count;
  DetachedBus::only(BASE, rig.player.get());
  for (auto _ : state) {
    benchmark::DoNotOptimize(rig.rio.Tx32KBlock(buf.data(), 5, 4, 6));
    benchmark::DoNotOptimize(rig.rio.Rx32KBlock(buf.data(), 5));
  }
  state.counters["accesses"] = static_cast<double>(per_round);
  state.counters["ns_per_access"] =
      benchmark::Counter(static_cast<double>(per_round) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LinkAccesses)->Unit(benchmark::kMillisecond);

// One directory store (TxDirectory), UHS. First arg 1: with the copy kept on
// the PC meanwhile (written, fsynced, renamed, removed), in a temporary state
// directory; 0: without. Second arg 1: the player's real busy times and port
// costs; 0: instant.
void BM_DirectoryStore(benchmark::State &state) {
  TempDir dir;
  ScopedStateHome home(dir.host("state"));
  Rig rig;
  DetachedBus::only(BASE, rig.player.get());
  set_mode(true);
  rig.player->set_real_timing(state.range(1) != 0);
  if (state.range(0)) kept_enable(dir.host("player.img").c_str());
  int ok = 1;
  for (auto _ : state) ok &= kept_store(rig.rio);
  kept_disable();
  if (!ok) state.SkipWithError(last_error);
}
BENCHMARK(BM_DirectoryStore)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One file of 1023 blocks fills an empty player; then it is read back. UHS.
void BM_FillPlayerAndReadBack(benchmark::State &state) {
  TempDrive drive;
  {
    std::ofstream f(drive.host("FULL.MP3"), std::ios::binary);
    std::vector<uint8_t> b = block_data();
    for (int i = 0; i < 1023; i++) f.write(reinterpret_cast<const char *>(b.data()), 32768);
  }
  drive.mkdir("back");
  Rig rig;
  DetachedBus::only(BASE, rig.player.get());
  set_mode(true);
  char up[] = "c:/FULL.MP3";
  char down[] = "c:/back/FULL.MP3";
  int ok = 1;
  for (auto _ : state) {
    rig.rio.Initialize();
    ok &= rig.rio.TxFile(up, nullptr);
    ok &= rig.rio.RxFile(down, nullptr);
  }
  if (!ok) state.SkipWithError(last_error);
  state.SetBytesProcessed(state.iterations() * 2 * 1023 * int64_t{32768});
}
BENCHMARK(BM_FillPlayerAndReadBack)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
