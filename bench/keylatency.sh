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
# The harness floor is the same measure with `cat` in the pane, whose keys the
# terminal echoes at once: 50 keys of it before each run, so that each run's
# ratio to the floor compares keys sent moments apart on a shared machine.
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

# keys N OUT LAT: sends N cursor keys at random intervals, then writes each
# one's time to the first byte after it into LAT; `missing` counts keys that
# had none.
keys() {
  local sent=() k s v
  for k in $(seq 1 "$1"); do
    sleep "0.$(printf '%03d' $((40 + RANDOM % 161)))"
    sent+=("$EPOCHREALTIME")
    if ((k % 2)); then tmux -L "$sock" send-keys -t lat Down; else tmux -L "$sock" send-keys -t lat Up; fi
  done
  sleep 0.5
  : > "$3"
  missing=0
  for s in "${sent[@]}"; do
    v=$(first_after "$2" "$s")
    if [ -n "$v" ]; then echo "$v" >> "$3"; else missing=$((missing + 1)); fi
  done
}

# The median and the 95th percentile of the numbers in file $1.
percentiles() {
  sort -n "$1" | awk '{ v[NR] = $1 } END { printf "median %.1f ms, p95 %.1f ms", v[int((NR + 1) / 2)], v[int(NR * 0.95 + 0.999)] }'
}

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
  start "floor$run" "$work/floor$run.out" "stty echo && exec cat"
  keys 50 "$work/floor$run.out" "$work/floor$run.txt"
  cat "$work/floor$run.txt" >> "$floors"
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
  keys 50 "$out" "$work/lat$run.txt"
  cat "$work/lat$run.txt" >> "$all"
  ratio=$(awk -v z="$(median "$work/lat$run.txt")" -v f="$(median "$work/floor$run.txt")" 'BEGIN { printf "%.2f", z / f }')
  echo "run $run: launch $launch ms, shared memory $shm MB, keys $(percentiles "$work/lat$run.txt") ($missing unanswered), floor (cat) $(percentiles "$work/floor$run.txt"), ratio $ratio"
done
echo "harness floor (cat): $(percentiles "$floors") over $(wc -l < "$floors") keys"
echo "all runs: keys $(percentiles "$all") over $(wc -l < "$all") keys"
