// The host-port path over the ppdev stand-in: one ioctl of the stand-in
// against a real ioctl on a pipe (what each port access costs on a real
// port besides the bus), and 32 KB blocks through zuna's ppdev port class.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "devicelink/crio.h"
#include "emulator/player.h"
#include "fakeppdev/fakeppdev.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/hostports.h"
#include "platform/iobus.h"
#include "platform/test_support.h"

namespace {

// A fake tree with one port at 0x378 and the player on it.
struct Tree : PortTree {
  Tree() { port(0, "888\t1912\n", "player\n"); }
};

void per_call(benchmark::State &state, double calls_per_iteration) {
  state.counters["ns_per_call"] =
      benchmark::Counter(calls_per_iteration * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A status read straight on the stand-in's descriptor.
void BM_StandinIoctl(benchmark::State &state) {
  Tree tree;
  EmulatedPlayer player(0x378);
  FakePpdev fake(tree.dev);
  fake.plug(&player, 0x378);
  int fd = fake.open((tree.node(0)).c_str(), O_RDWR);
  fake.ioctl(fd, PPCLAIM, nullptr);
  unsigned char status = 0;
  for (auto _ : state) {
    fake.ioctl(fd, PPRSTATUS, &status);
    benchmark::DoNotOptimize(status);
  }
  per_call(state, 1);
  fake.close(fd);
}
BENCHMARK(BM_StandinIoctl);

// The same read as the link makes it: inportb, the bus, the ppdev port
// class, its system call table, the stand-in, the player.
void BM_StandinThroughPortClass(benchmark::State &state) {
  Tree tree;
  EmulatedPlayer player(0x378);
  FakePpdev fake(tree.dev);
  fake.plug(&player, 0x378);
  fake.install();
  hostports_attach_from(tree.proc.c_str(), tree.dev.c_str(), false);
  char why[160];
  if (!iobus_reach(0x378, why, sizeof why)) state.SkipWithError(why);
  for (auto _ : state) benchmark::DoNotOptimize(inportb(0x379));
  per_call(state, 1);
  hostports_release();
  fake.uninstall();
}
BENCHMARK(BM_StandinThroughPortClass);

// A real system call of the same kind: ioctl(FIONREAD) on a pipe.
void BM_PipeIoctl(benchmark::State &state) {
  int fds[2];
  if (pipe(fds) != 0) {
    state.SkipWithError("no pipe");
    return;
  }
  int pending = 0;
  for (auto _ : state) {
    ioctl(fds[0], FIONREAD, &pending);
    benchmark::DoNotOptimize(pending);
  }
  per_call(state, 1);
  close(fds[0]);
  close(fds[1]);
}
BENCHMARK(BM_PipeIoctl);

// One block written (arg 0) or read (arg 1) in UHS through the ppdev port
// class over the stand-in: port accesses and ioctls per block.
void BM_BlockThroughStandin(benchmark::State &state) {
  Tree tree;
  ScopedHeadless screen;
  set_clock(nullptr);
  EmulatedPlayer player(0x378);
  FakePpdev fake(tree.dev);
  fake.plug(&player, 0x378);
  fake.install();
  hostports_attach_from(tree.proc.c_str(), tree.dev.c_str(), false);
  CRio rio;
  rio.Set(0x378);
  rio.Initialize();
  IODELAY_1 = IODELAY_2 = 0;
  std::vector<uint8_t> buf(32768);
  for (size_t i = 0; i < buf.size(); i++) buf[i] = static_cast<uint8_t>(i * 131 + 7);
  const bool read = state.range(0) != 0;
  if (read) rio.Tx32KBlock(buf.data(), 5, 4, 6);
  int ok = 1;
  for (auto _ : state) {
    fake.reset_counts();
    player.reset_counters();
    ok &= read ? rio.Rx32KBlock(buf.data(), 5) : rio.Tx32KBlock(buf.data(), 5, 4, 6);
  }
  if (!ok) state.SkipWithError(last_error);
  state.counters["accesses_per_block"] = static_cast<double>(player.accesses());
  state.counters["ioctls_per_access"] =
      static_cast<double>(fake.ioctls()) / static_cast<double>(player.accesses());
  state.SetBytesProcessed(state.iterations() * 32768);
  hostports_release();
  fake.uninstall();
}
BENCHMARK(BM_BlockThroughStandin)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
