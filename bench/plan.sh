#!/usr/bin/env bash
# Planning an upload of songs to convert, without sending: `zuna-emu sync -r
# --dry-run` of a library of FLAC songs on an empty emulated player, twice:
# - a library larger than the player (the plan does not fit: it is said from
#   the songs' estimated sizes, no decoder is opened), of FLAC songs
#   (libsndfile decodes them) and of M4A songs (the ffmpeg program does);
# - a library that fits (the songs the plan sends are measured, their
#   decoders opened, before the plan is printed).
# A second build directory (OLD_BUILD) runs beside the first on the same
# files, so that two versions are compared in one run on a machine shared
# with others. Each figure is the range of the wall time over RUNS runs.
# Usage: bench/plan.sh [BUILD_DIR] [RUNS] [OLD_BUILD]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
old=${3:-}
source "$(dirname "$0")/home_lib.sh"
command -v ffmpeg >/dev/null || { echo "plan.sh: ffmpeg is not installed" >&2; exit 1; }

# One FLAC of 40 s, every song's audio: 60 songs (the player's 60 entries)
# play 40 minutes, more than its 32 MB hold at 128 kbit/s; 40 songs fit.
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=40" -ac 2 -ar 48000 \
  "$work/song.flac"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=40" -ac 2 -ar 44100 -c:a aac \
  "$work/song.m4a"
# library DIR ALBUMS EXT: ALBUMS folders of 10 songs.
library() {
  local a s
  for a in $(seq -w 1 "$2"); do
    mkdir -p "$1/Album $a"
    for s in $(seq -w 1 10); do cp "$work/song.$3" "$1/Album $a/$a-$s.$3"; done
  done
}
library "$work/big" 6 flac
library "$work/m4a" 6 m4a
library "$work/fits" 4 flac

# range LABEL CMD...: the range over the runs.
range() {
  local label=$1 v lo hi
  shift
  lo=; hi=
  for _ in $(seq "$runs"); do
    v=$(ms "$@")
    [ -z "$lo" ] || [ "$v" -lt "$lo" ] && lo=$v
    [ -z "$hi" ] || [ "$v" -gt "$hi" ] && hi=$v
  done
  printf "%-62s %6s-%s ms\n" "$label" "$lo" "$hi"
}
for b in "$build" ${old:+"$old"}; do
  emu="$(cd "$b" && pwd)/app/zuna-emu"
  "$emu" rm --all >/dev/null 2>&1 || true
  range "$b: sync -r --dry-run, 60 FLAC songs, no fit" "$emu" --timing instant sync -r --dry-run "$work/big"
  range "$b: sync -r --dry-run, 60 M4A songs, no fit" "$emu" --timing instant sync -r --dry-run \
    "$work/m4a"
  range "$b: sync -r --dry-run, 40 songs, fit" "$emu" --timing instant sync -r --dry-run "$work/fits"
done
