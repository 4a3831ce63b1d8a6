#!/usr/bin/env bash
# Zuna over a music library beside the tools people compare it with, in one
# run on the same machine and the same files:
# - `zuna-emu sync -r --dry-run` of 200 album folders of 10 songs each
#   against `rsync -n -r` of the same tree into an empty folder: with a cold
#   library index (its file removed first) and a warm one (the run before
#   left it);
# - `zuna-emu info` of 5,000 songs against `mediainfo` of the same files,
#   cold and warm.
# The songs are one MP3 of 1.5 s (about 25 KB, encoded here by lame) behind
# an ID3v2 tag of its own (title, artist, album, track). Each figure is the
# range of the wall time over RUNS runs; the ratios are of the medians. A
# second build directory (OLD_BUILD) runs beside the first on the same files,
# so that two versions are compared in one run on a machine shared with
# others.
# Usage: bench/library.sh [BUILD_DIR] [RUNS] [OLD_BUILD]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
emu="$(cd "$build" && pwd)/app/zuna-emu"
old=""
[ -n "${3:-}" ] && old="$(cd "$3" && pwd)/app/zuna-emu"
source "$(dirname "$0")/home_lib.sh"
for p in rsync mediainfo lame; do
  command -v "$p" >/dev/null || { echo "library.sh: $p is not installed" >&2; exit 1; }
done

# One frame-aligned MP3 of noise, every song's audio.
head -c 264600 /dev/urandom > "$work/noise.raw"
lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -b 128 "$work/noise.raw" \
  "$work/audio.mp3" 2>/dev/null

# byte N: the byte of value N (0-255).
byte() { printf "\\$(printf '%03o' "$1")"; }
# An ID3v2.3 text frame: ID, then a text of under 100 bytes in ISO-8859-1.
frame() {
  printf '%s\0\0\0' "$1"
  byte $((${#2} + 1))
  printf '\0\0\0%s' "$2"
}
# song FILE TITLE ARTIST ALBUM TRACK: the tag (its size fits one syncsafe
# byte: four frames of 11 bytes and the texts), then the audio.
song() {
  { printf 'ID3\3\0\0\0\0\0'
    byte $((44 + ${#2} + ${#3} + ${#4} + ${#5}))
    frame TIT2 "$2"
    frame TPE1 "$3"
    frame TALB "$4"
    frame TRCK "$5"
    cat "$work/audio.mp3"; } > "$1"
}
# tree DIR ALBUMS: ALBUMS folders of 10 songs.
tree() {
  local a s d
  for a in $(seq -w 1 "$2"); do
    d="$1/Artist $a - Album $a"
    mkdir -p "$d"
    for s in $(seq -w 1 10); do song "$d/$a-$s Song.mp3" "Song $s" "Artist $a" "Album $a" "$s"; done
  done
}
tree "$work/lib" 200
tree "$work/many" 500
mkdir -p "$work/empty"
"$emu" --timing instant ls >/dev/null 2>&1 || true  # the image made once

index_off() { rm -f "$XDG_CACHE_HOME"/zuna/library*; }
songs=("$work"/many/*/*.mp3)
# each EMU SUFFIX: one round of the four zuna-emu figures.
each() {
  index_off
  timed "$work/t.sync_cold$2" "$1" --timing instant --quiet sync -r --dry-run "$work/lib"
  timed "$work/t.sync_warm$2" "$1" --timing instant --quiet sync -r --dry-run "$work/lib"
  index_off
  timed "$work/t.info_cold$2" "$1" info "${songs[@]}"
  timed "$work/t.info_warm$2" "$1" info "${songs[@]}"
}
for _ in $(seq 1 "$runs"); do
  timed "$work/t.rsync" rsync -n -r "$work/lib/" "$work/empty/"
  timed "$work/t.mediainfo" mediainfo "${songs[@]}"
  each "$emu" ""
  [ -z "$old" ] || each "$old" _old
done

# range NAME: "min-max s (median m)" of a figure's runs.
range() {
  sort -g "$work/t.$1" | awk '{v[NR] = $1} END {
    printf "%.3f-%.3f s (median %.3f)", v[1], v[NR], v[int((NR + 1) / 2)] }'
}
median() { sort -g "$work/t.$1" | awk '{v[NR] = $1} END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.2fx", a / b }'; }
# report SUFFIX WHAT: the zuna-emu figures of one build.
report() {
  echo "  $2 sync -r --dry-run, cold index: $(range "sync_cold$1"): $(ratio "sync_cold$1" rsync) rsync"
  echo "  $2 sync -r --dry-run, warm index: $(range "sync_warm$1"): $(ratio "sync_warm$1" rsync) rsync"
  echo "  $2 info, cold index: $(range "info_cold$1"): mediainfo $(ratio mediainfo "info_cold$1") as long"
  echo "  $2 info, warm index: $(range "info_warm$1"): mediainfo $(ratio mediainfo "info_warm$1") as long"
}
echo "2,000 songs in 200 folders (sync), 5,000 songs (info); $runs runs"
echo "  rsync -n -r: $(range rsync)"
echo "  mediainfo: $(range mediainfo)"
report "" "zuna-emu"
[ -z "$old" ] || report _old "zuna-emu of $3"
