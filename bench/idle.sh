#!/usr/bin/env bash
# Whole-process figures of an idle zuna-emu in a real terminal (tmux 80x25):
# CPU share of one core and bytes sent to the terminal per second, with no key
# pressed. For comparison the same is measured for `top` refreshing 10 times a
# second, another full-screen program idle in the same way.
# Usage: bench/idle.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
secs=${2:-10}
source "$(dirname "$0")/tmux_lib.sh"

measure() {  # name command...
  local name=$1; shift
  # A server of its own for each program: no race with the last one's end.
  [ -n "$sock" ] && tmux -L "$sock" kill-server 2>/dev/null || true
  sock="zuna-idle-$$-$name"
  tmux -L "$sock" -f /dev/null new-session -d -s idle -x 80 -y 25 "cd $work && TERM=tmux-256color $*"
  sleep 2
  local pid
  pid=$(tmux -L "$sock" list-panes -t idle -F '#{pane_pid}')
  tmux -L "$sock" pipe-pane -t idle -o "cat > $work/$name.out"
  local hz t0 t1
  hz=$(getconf CLK_TCK)
  t0=$(awk '{print $14+$15}' /proc/"$pid"/stat)
  sleep "$secs"
  t1=$(awk '{print $14+$15}' /proc/"$pid"/stat)
  tmux -L "$sock" pipe-pane -t idle
  local bytes
  bytes=$(stat -c %s "$work/$name.out")
  awk -v n="$name" -v d=$((t1 - t0)) -v hz="$hz" -v s="$secs" -v b="$bytes" \
    'BEGIN { printf "%-10s CPU %.2f%% of one core, %.0f bytes/s to the terminal\n", n, 100*d/hz/s, b/s }'
}

measure zuna-emu "exec $emu --timing instant --image $work/player.img"
measure top "exec top -d 0.1"
