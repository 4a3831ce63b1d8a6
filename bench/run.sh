#!/usr/bin/env bash
# Runs every benchmark: the Google Benchmark programs of a Release build, then
# the whole-process figures in a real terminal: idle cost, key latency, and
# launch, rest and listings beside nnn and mc in the same run; a library's
# sync and info beside rsync and mediainfo; a plan over songs to convert; the
# cost of --level; a fill's plan over 20,000 songs beside sync's.
# Usage: bench/run.sh [BUILD_DIR]   (default: build-release, configured here)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
gen=$(command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
cmake -S . -B "$build" -G "$gen" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j "$(nproc)" > /dev/null
for b in "$build"/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2 2>/dev/null
done
echo "== a music library beside rsync and mediainfo"
bash bench/library.sh "$build" 5
echo "== planning an upload of songs to convert (sync -r --dry-run)"
bash bench/plan.sh "$build" 5
echo "== what measuring the loudness costs a conversion: put --level track beside off"
bash bench/level.sh "$build" 5
echo "== planning a fill from 20,000 songs beside sync -r --dry-run of them"
bash bench/fill.sh "$build" 5
echo "== idle in tmux"
bash bench/idle.sh "$build" 10
echo "== key latency and launch in tmux"
bash bench/keylatency.sh "$build" 3
echo "== beside nnn and mc in tmux: launch, at rest over 30 s, listings"
bash bench/peers.sh "$build" 3 30
