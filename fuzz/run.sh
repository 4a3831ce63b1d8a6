#!/usr/bin/env bash
# Builds the fuzz targets with clang in BUILD_DIR and runs each for SECONDS
# (default 60) on the seeds in fuzz/corpus/. New inputs go to
# BUILD_DIR/fuzz-corpus/, crashes and hangs to BUILD_DIR/fuzz-artifacts/;
# the checked-in seeds are never changed.
#
#   fuzz/run.sh build-fuzz [SECONDS]
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
src=$(cd "$(dirname "$0")/.." && pwd)
build=$1
seconds=${2:-60}
jobs=${JOBS:-2}

cmake -S "$src" -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZUNA_FUZZ=ON -DZUNA_BENCH=OFF -DCMAKE_CXX_FLAGS= >/dev/null
cmake --build "$build" --target dir_fuzz -j "$jobs"

mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts"
status=0
for target in dir_fuzz; do
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -max_len=32769 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/" \
    "$build/fuzz-corpus" "$src/fuzz/corpus" || status=$?
done
exit $status
