#!/usr/bin/env bash
# Builds the fuzz targets with clang in BUILD_DIR and runs each for SECONDS
# (default 60), one after the other, on its seeds in fuzz/corpus/. New inputs
# go to BUILD_DIR/fuzz-corpus/TARGET/, crashes and hangs to
# BUILD_DIR/fuzz-artifacts/TARGET-*; the checked-in seeds are never changed.
# Each target's final statistics (runs per second, coverage) are summed up
# at the end. The status is that of the first target that failed, else 0.
#
#   fuzz/run.sh build-fuzz [SECONDS]
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)  # absolute: a target may change its working directory
seconds=${2:-60}
jobs=${JOBS:-2}

# Target, seed folder, longest input.
targets=(
  "dir_fuzz dir 32769"
  "dirmem_fuzz dir 32769"
  "hostname_fuzz hostname 512"
  "playlist_fuzz playlist 8192"
  "cli_fuzz cli 512"
  "audio_fuzz audio 16384"
  "convert_fuzz convert 16388"
)

cmake -S "$src" -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZUNA_FUZZ=ON -DZUNA_BENCH=OFF -DCMAKE_CXX_FLAGS= >/dev/null
names=()
for t in "${targets[@]}"; do names+=("${t%% *}"); done
cmake --build "$build" --target "${names[@]}" -j "$jobs"

mkdir -p "$build/fuzz-artifacts"
status=0
summary=()
for t in "${targets[@]}"; do
  read -r name seeds max_len <<<"$t"
  mkdir -p "$build/fuzz-corpus/$name"
  log="$build/fuzz-artifacts/$name.log"
  rc=0
  "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$name-" \
    "$build/fuzz-corpus/$name" "$src/fuzz/corpus/$seeds" 2>&1 | tee "$log" | grep -v '^#' || rc=${PIPESTATUS[0]}
  [ "$status" -ne 0 ] || status=$rc
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  cov=$(sed -nE 's/.* cov: ([0-9]+) ft: ([0-9]+) .*/cov \1 ft \2/p' <<<"$last")
  rate=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+)/\1 runs\/s/p' "$log")
  summary+=("$(printf '%-14s %-8s %-14s %-22s' "$name" "${rate:-?}" "${cov:-?}" "$([ "$rc" -eq 0 ] && echo ok || echo "FAILED ($rc)")")")
done
echo
echo "fuzz/run.sh: $seconds s per target"
printf '%s\n' "${summary[@]}"
exit "$status"
