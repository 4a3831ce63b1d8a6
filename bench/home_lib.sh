# Shared by the benchmarks that run zuna-emu on a library of their own: a
# scratch directory `work` (gone at exit) holding a private home, so that the
# user's image, settings, caches and state are never read or written; and
# `timed` and `ms`, their stopwatches.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C
export HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.data"
export XDG_STATE_HOME="$work/home/.state" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"

# timed OUT COMMAND...: appends the wall time of COMMAND (output dropped) to OUT.
timed() {
  local out=$1 t0 t1
  shift
  t0=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }' >> "$out"
}

# ms COMMAND...: the wall time of one run of COMMAND (output dropped), in
# milliseconds.
ms() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}
