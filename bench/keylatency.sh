#!/usr/bin/env bash
# Key-to-screen latency of zuna-emu in a real terminal (tmux 80x25, or the size
# given), and what a start with an existing image costs. Each run starts zuna-emu --image on a
# private tmux server and measures:
# - launch: from the send-keys that starts it to the first byte it writes to
#   the terminal (its first picture), and the shared memory it then holds;
# - keys: 50 cursor keys (Down and Up in turn, on a disk panel of 40 files)
#   sent at random intervals of 40-200 ms, each timed from the start of its
#   send-keys to the first byte written to the terminal after it; the median
#   and the 95th percentile.
# The harness floor is the same measure with `cat` in a pane of its own, whose
# keys the terminal echoes at once: each key goes to it 20 ms before or after
# (in turn) it goes to zuna-emu, so that each run's ratio to the floor compares
# keys sent moments apart on a shared machine.
# Usage: bench/keylatency.sh [BUILD_DIR] [RUNS] [COLUMNSxROWS]  (default 80x25)
set -euo pipefail
runs=${2:-3}
size=${3:-80x25}
source "$(dirname "$0")/tmux_lib.sh"
export LC_ALL=C
mkdir "$work/files"
for i in $(seq -w 1 40); do printf 'song %s\n' "$i" > "$work/files/song$i.mp3"; done

# Writes one line per byte the pane sends to the terminal: its arrival time.
cat > "$work/stamp.sh" <<'EOF'
while IFS= read -r -d '' -n 1 c || [ -n "$c" ]; do echo "$EPOCHREALTIME"; done
EOF

# start NAME OUT COMMAND: runs COMMAND in a pane of a server of its own (no
# race with the last one's end), its output stamped into OUT; t_start is the
# time of the send-keys that starts it.
start() {
  [ -n "$sock" ] && tmux -L "$sock" kill-server 2>/dev/null || true
  # The last program ends first: zuna-emu holds its image until it is gone.
  wait_gone "${pid:-}"
  sock="zuna-keylat-$$-$1"
  tmux -L "$sock" -f /dev/null new-session -d -s lat -x "${size%x*}" -y "${size#*x}" \
    "cd $work/files && stty -echo && read -r _ && $3"
  tmux -L "$sock" pipe-pane -t lat -o "bash $work/stamp.sh > $2"
  sleep 0.3
  t_start=$EPOCHREALTIME
  tmux -L "$sock" send-keys -t lat Enter
  pid=$(tmux -L "$sock" list-panes -t lat -F '#{pane_pid}')
}

# The first stamp in file $1 later than time $2, minus $2, in ms (empty: none).
first_after() {
  awk -v t="$2" '$1 > t { printf "%.2f", ($1 - t) * 1000; exit }' "$1"
}

# answers OUT LAT TIMES...: each time's wait for the first byte after it in
# OUT into LAT; `missing` counts times that had none.
answers() {
  local out=$1 lat=$2 s v
  shift 2
  : > "$lat"
  missing=0
  for s in "$@"; do
    v=$(first_after "$out" "$s")
    if [ -n "$v" ]; then echo "$v" >> "$lat"; else missing=$((missing + 1)); fi
  done
}

# keys N OUT LAT FLOOR_OUT FLOOR_LAT: sends N cursor keys at random intervals
# to the pane of `sock`, each 20 ms apart from the same key to the floor's pane
# (`fsock`), which goes first for half of them (the order costs a little), then
# writes their waits into LAT and FLOOR_LAT.
keys() {
  local sent=() fsent=() k key
  for k in $(seq 1 "$1"); do
    sleep "0.$(printf '%03d' $((40 + RANDOM % 161)))"
    if ((k % 2)); then key=Down; else key=Up; fi
    if ((k % 4 < 2)); then
      fsent+=("$EPOCHREALTIME")
      tmux -L "$fsock" send-keys -t lat "$key"
      sleep 0.02
    fi
    sent+=("$EPOCHREALTIME")
    tmux -L "$sock" send-keys -t lat "$key"
    if ((k % 4 >= 2)); then
      sleep 0.02
      fsent+=("$EPOCHREALTIME")
      tmux -L "$fsock" send-keys -t lat "$key"
    fi
  done
  sleep 0.5
  answers "$4" "$5" "${fsent[@]}"
  answers "$2" "$3" "${sent[@]}"
}

# The median and the 95th percentile of the numbers in file $1.
percentiles() {
  sort -n "$1" | awk '{ v[NR] = $1 } END { printf "median %.1f ms, p95 %.1f ms", v[int((NR + 1) / 2)], v[int(NR * 0.95 + 0.999)] }'
}

# The floor's pane stays for the whole measure, on a server of its own.
fsock="zuna-keylat-$$-floor"
trap 'tmux -L "$fsock" kill-server 2>/dev/null || true; tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
tmux -L "$fsock" -f /dev/null new-session -d -s lat -x "${size%x*}" -y "${size#*x}" "cd $work/files && exec cat"
tmux -L "$fsock" pipe-pane -t lat -o "bash $work/stamp.sh > $work/floor.out"

# A first start creates and formats the image; the runs open it.
zuna="TERM=tmux-256color exec $emu --timing instant --image $work/player.img"
start warm "$work/warm.out" "$zuna"
sleep 1

# The median of the numbers in file $1, in ms.
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }'; }

all="$work/all.txt" floors="$work/floors.txt"
: > "$all"
: > "$floors"
for run in $(seq 1 "$runs"); do
  out="$work/run$run.out"
  start "$run" "$out" "$zuna"
  sleep 1
  launch=$(first_after "$out" "$t_start")
  # Shared memory: mapped shmem pages plus the memory files it holds open.
  shm_kb=$(awk '/^RssShmem:/ { print $2 }' /proc/"$pid"/status)
  for fd in /proc/"$pid"/fd/*; do
    case $(readlink "$fd") in
      /memfd:*) shm_kb=$((shm_kb + $(stat -L -c %s "$fd") / 1024)) ;;
    esac
  done
  shm=$(awk -v k="$shm_kb" 'BEGIN { printf "%.1f", k / 1024 }')
  keys 50 "$out" "$work/lat$run.txt" "$work/floor.out" "$work/floor$run.txt"
  cat "$work/lat$run.txt" >> "$all"
  cat "$work/floor$run.txt" >> "$floors"
  ratio=$(awk -v z="$(median "$work/lat$run.txt")" -v f="$(median "$work/floor$run.txt")" 'BEGIN { printf "%.2f", z / f }')
  echo "run $run: launch $launch ms, shared memory $shm MB, keys $(percentiles "$work/lat$run.txt") ($missing unanswered), floor (cat) $(percentiles "$work/floor$run.txt"), ratio $ratio"
done
echo "harness floor (cat): $(percentiles "$floors") over $(wc -l < "$floors") keys"
echo "all runs: keys $(percentiles "$all") over $(wc -l < "$all") keys"
