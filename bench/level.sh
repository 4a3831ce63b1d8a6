#!/usr/bin/env bash
# What measuring the loudness costs a conversion: `zuna-emu --timing instant
# put` of one 4-minute stereo FLAC on one core (taskset), with --level off
# and with --level track, taken in turn in one loop, the conversion cache
# and the library index emptied before each (so every run decodes, measures
# and encodes). Two songs: pink noise at about -41 LUFS (raised by 25 dB,
# its sample peak comes near the limit: the true peak is measured too) and
# a limited master at about -18 LUFS (its sample peak settles its gain).
# Then `info --loudness` of both (the true peak always), the index emptied
# before each. Each figure is the range of the wall time over RUNS runs;
# the ratio is of the medians. A second build directory (OLD_BUILD) runs beside the
# first in the same loop, so that two versions are compared in one run on a
# machine shared with others.
# Usage: bench/level.sh [BUILD_DIR] [RUNS] [OLD_BUILD]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
emus=("$(cd "$build" && pwd)/app/zuna-emu")
[ -n "${3:-}" ] && emus+=("$(cd "$3" && pwd)/app/zuna-emu")
source "$(dirname "$0")/home_lib.sh"
for p in ffmpeg taskset; do
  command -v "$p" >/dev/null || { echo "level.sh: $p is not installed" >&2; exit 1; }
done
core=$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')

ffmpeg -loglevel error -f lavfi -i "anoisesrc=color=pink:amplitude=0.05:duration=240:seed=1" \
  -ac 2 -ar 44100 -sample_fmt s16 "$work/quiet.flac"
ffmpeg -loglevel error -f lavfi \
  -i "anoisesrc=color=pink:amplitude=0.5:duration=240:seed=2,alimiter=limit=0.7" \
  -ac 2 -ar 44100 -sample_fmt s16 "$work/loud.flac"

# put EMU OUT SONG LEVEL: one cold conversion and upload.
put() {
  rm -rf "$XDG_CACHE_HOME/zuna" "$XDG_DATA_HOME/zuna"
  timed "$2" taskset -c "$core" "$1" --timing instant --quiet put --level "$4" "$work/$3.flac"
}
for _ in $(seq 1 "$runs"); do
  for i in "${!emus[@]}"; do
    for song in quiet loud; do
      put "${emus[$i]}" "$work/t.$i.$song.off" "$song" off
      put "${emus[$i]}" "$work/t.$i.$song.track" "$song" track
    done
    rm -rf "$XDG_DATA_HOME/zuna"
    timed "$work/t.$i.info" taskset -c "$core" "${emus[$i]}" --timing instant info --loudness \
      "$work/quiet.flac" "$work/loud.flac"
  done
done

range() {
  sort -g "$1" | awk '{v[NR] = $1} END { printf "%.3f-%.3f s", v[1], v[NR] }'
}
median() { sort -g "$1" | awk '{v[NR] = $1} END { print v[int((NR + 1) / 2)] }'; }
echo "put of a 4-minute stereo FLAC at 44.1 kHz, one core (cpu $core), cold cache; $runs runs"
for i in "${!emus[@]}"; do
  for song in quiet loud; do
    off="$work/t.$i.$song.off" track="$work/t.$i.$song.track"
    ratio=$(awk -v a="$(median "$track")" -v b="$(median "$off")" 'BEGIN { printf "%.2f", a / b }')
    per=$(paste "$track" "$off" | awk '{ r = $1 / $2; if (NR == 1 || r < lo) lo = r;
      if (NR == 1 || r > hi) hi = r } END { printf "%.2f-%.2f", lo, hi }')
    echo "  ${emus[$i]%/app/zuna-emu} $song: off $(range "$off"), track $(range "$track"):" \
      "${ratio}x (per run ${per}x)"
  done
  echo "  ${emus[$i]%/app/zuna-emu} info --loudness of both: $(range "$work/t.$i.info")"
done
