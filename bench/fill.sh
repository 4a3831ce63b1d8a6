#!/usr/bin/env bash
# Planning a fill of the player from a large library, without sending:
# `zuna-emu fill --dry-run` of 2,000 album folders of 10 songs (20,000 songs)
# on an empty emulated player, beside `sync -r --dry-run` of the same
# library, each with a cold library index (its file removed first) and a
# warm one (the run before left it). The songs are one MP3 of 1.5 s (lame)
# linked under each name, so the library takes the room of one song; every
# name is probed as a file of its own. Each figure is the range of the wall
# time over RUNS runs.
# Usage: bench/fill.sh [BUILD_DIR] [RUNS] [OLD_BUILD]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
old=${3:-}
source "$(dirname "$0")/home_lib.sh"
command -v lame >/dev/null || { echo "fill.sh: lame is not installed" >&2; exit 1; }

head -c 264600 /dev/urandom > "$work/noise.raw"
lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -b 128 "$work/noise.raw" \
  "$work/audio.mp3" 2>/dev/null
for a in $(seq -w 1 2000); do
  d="$work/lib/Album $a"
  mkdir -p "$d"
  for s in $(seq -w 1 10); do ln "$work/audio.mp3" "$d/$s Song $a.mp3"; done
done

# range LABEL COLD CMD...: the range over the runs (COLD=1: the index removed before each).
range() {
  local label=$1 cold=$2 v lo hi
  shift 2
  lo=; hi=
  "$@" >/dev/null 2>&1 || true
  for _ in $(seq "$runs"); do
    [ "$cold" = 1 ] && rm -f "$XDG_CACHE_HOME"/zuna/library-index*
    v=$(ms "$@")
    [ -z "$lo" ] || [ "$v" -lt "$lo" ] && lo=$v
    [ -z "$hi" ] || [ "$v" -gt "$hi" ] && hi=$v
  done
  printf "%-58s %6s-%s ms (%s-%s us a song)\n" "$label" "$lo" "$hi" $((lo * 1000 / 20000)) \
    $((hi * 1000 / 20000))
}
for b in "$build" ${old:+"$old"}; do
  emu="$(cd "$b" && pwd)/app/zuna-emu"
  "$emu" rm --all >/dev/null 2>&1 || true
  range "$b: fill --dry-run, 20,000 songs, index cold" 1 "$emu" --timing instant fill --dry-run "$work/lib"
  range "$b: fill --dry-run, 20,000 songs, index warm" 0 "$emu" --timing instant fill --dry-run "$work/lib"
  range "$b: sync -r --dry-run, 20,000 songs, index cold" 1 "$emu" --timing instant sync -r --dry-run \
    "$work/lib"
  range "$b: sync -r --dry-run, 20,000 songs, index warm" 0 "$emu" --timing instant sync -r --dry-run \
    "$work/lib"
done
