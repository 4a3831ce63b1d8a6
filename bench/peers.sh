#!/usr/bin/env bash
# Zuna beside the terminal file managers people use, in one run on the same
# machine and the same harness (tmux 80x25, a private server per start):
# - launch: from the send-keys that starts the program, in a directory of 40
#   files, to the last byte of its first picture (the end of the first burst
#   of output followed by half a second of quiet: zuna-emu's title next
#   changes 1.37 s after its start, mc shows its progress every 0.1-0.3 s);
# - at rest: wakeups per second (context switches of all its threads) and
#   its share of one core (scheduler run time), over SECONDS after that;
#   for zuna-emu also with one name long enough to scroll on the screen;
# - listing: the same launch figure in directories of 1,000, 50,000 and
#   100,000 files, and the resident memory once the 100,000 are listed;
# - entering a directory of 1,000 files: from the send-keys of the key that
#   enters it to the end of the burst that shows it.
# zuna-emu runs with instant timing on an image made once; nnn and mc (-u:
# no subshell) are measured when installed (scripts/packages.sh has them).
# Each figure is given as the range over RUNS runs.
# Usage: bench/peers.sh [BUILD_DIR] [RUNS] [SECONDS]
set -euo pipefail
runs=${2:-3}
secs=${3:-10}
source "$(dirname "$0")/tmux_lib.sh"
export LC_ALL=C.UTF-8
home="$work/home"
mkdir -p "$home/.config" "$home/.cache" "$home/.state" "$home/.data"

# Directories of N empty files named like songs.
make_dir() {  # DIR N
  mkdir -p "$1"
  (cd "$1" && seq -f 'track %06g.mp3' 1 "$2" | tr '\n' '\0' | xargs -0 touch)
}
make_dir "$work/d40" 40
make_dir "$work/d1000" 1000
make_dir "$work/d50000" 50000
make_dir "$work/d100000" 100000
# A directory that holds only the one of 1,000 (nnn's cursor starts on it,
# zuna-emu's and mc's on "..", one row above).
mkdir -p "$work/up"
make_dir "$work/up/d1000" 1000
# One name longer than a panel's row: it scrolls.
make_dir "$work/long" 3
touch "$work/long/a name long enough to scroll along its row on the disk panel.mp3"

# One line per read of the pane's output: its arrival time and byte count.
cat > "$work/stamp.pl" <<'EOF'
use Time::HiRes qw(time);
binmode STDIN;
$| = 1;
while ((my $n = sysread(STDIN, my $b, 65536)) > 0) { printf "%.6f %d\n", time, $n; }
EOF

pid=""
programs=(zuna)
cmd_zuna="$emu --timing instant --image $work/player.img"
if command -v nnn >/dev/null; then
  programs+=(nnn)
  cmd_nnn="nnn"
fi
if command -v mc >/dev/null; then
  programs+=(mc)
  cmd_mc="mc -u"
fi

# start NAME DIR COMMAND: runs COMMAND in DIR in a pane of its own server,
# stamped into $work/NAME.out; sets t_start (the send-keys) and pid.
start() {
  [ -n "$sock" ] && tmux -L "$sock" kill-server 2>/dev/null || true
  # The last program ends first (zuna-emu writes its image back on the way
  # out, and the image is not shared).
  wait_gone "${pid:-}"
  sock="zuna-peers-$$-$1"
  tmux -L "$sock" -f /dev/null new-session -d -s p -x 80 -y 25 \
    "cd $2 && stty -echo && read -r _ && HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_STATE_HOME=$home/.state XDG_DATA_HOME=$home/.data TERM=tmux-256color exec $3"
  : > "$work/$1.out"
  tmux -L "$sock" pipe-pane -t p -o "perl $work/stamp.pl > $work/$1.out"
  sleep 0.3
  t_start=$EPOCHREALTIME
  tmux -L "$sock" send-keys -t p Enter
  pid=$(tmux -L "$sock" list-panes -t p -F '#{pane_pid}')
}

# Waits for the end of the first burst in file $1 after time $2 (default
# t_start): a stamp followed by half a second of quiet, at most 30 s; prints
# its time after $2 in ms.
first_picture() {
  local t0=${2:-$t_start} i
  for i in $(seq 1 300); do
    sleep 0.1
    if awk -v t0="$t0" -v now="$EPOCHREALTIME" '$1 <= t0 { next }
         n++ && $1 - last >= 0.5 { found = 1 } { last = $1 }
         END { exit !(found || (n > 0 && now - last >= 0.5)) }' "$1"; then break; fi
  done
  awk -v t="$t0" '$1 <= t { next } n++ && $1 - last >= 0.5 { exit } { last = $1 }
       END { printf "%.1f", (last - t) * 1000 }' "$1"
}

# Sends key $1 to the pane and sets t_key to the time of the send-keys. A
# program whose picture changes by itself (zuna-emu's title) has just
# changed it then, so that the burst the key brings stands alone.
send_after_quiet() {
  local out=$2 n i
  n=$(wc -l < "$out")
  for i in $(seq 1 30); do
    [ "$(wc -l < "$out")" -gt "$n" ] && break
    sleep 0.05
  done
  sleep 0.05
  t_key=$EPOCHREALTIME
  tmux -L "$sock" send-keys -t p "$1"
}

# Context switches and run time (ns) of every thread of $pid so far.
switches() {
  cat /proc/"$pid"/task/*/status | awk '/ctxt_switches/ { n += $2 } END { print n }'
}
runtime() {
  cat /proc/"$pid"/task/*/schedstat | awk '{ n += $1 } END { print n }'
}

# A first start of zuna-emu makes the image; the runs open it.
start warm "$work/d40" "$cmd_zuna"
sleep 1.5

results="$work/results"
: > "$results"
for run in $(seq 1 "$runs"); do
  for p in "${programs[@]}"; do
    cmd_var="cmd_$p"
    cmd=${!cmd_var}
    start "$p-launch-$run" "$work/d40" "$cmd"
    echo "launch $p $(first_picture "$work/$p-launch-$run.out")" >> "$results"
    echo "rss40 $p $(awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' /proc/"$pid"/status)" >> "$results"
    s0=$(switches)
    r0=$(runtime)
    t0=$EPOCHREALTIME
    sleep "$secs"
    s1=$(switches)
    r1=$(runtime)
    t1=$EPOCHREALTIME
    awk -v p="$p" -v s=$((s1 - s0)) -v r=$((r1 - r0)) -v t0="$t0" -v t1="$t1" \
      'BEGIN { d = t1 - t0; printf "wakeups %s %.1f\ncpu %s %.3f\n", p, s / d, p, r / 1e9 / d * 100 }' >> "$results"
    for n in 1000 50000 100000; do
      start "$p-list$n-$run" "$work/d$n" "$cmd"
      echo "list$n $p $(first_picture "$work/$p-list$n-$run.out")" >> "$results"
      if [ "$n" = 100000 ]; then
        echo "rss $p $(awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' /proc/"$pid"/status)" >> "$results"
      fi
    done
    out="$work/$p-enter-$run.out"
    start "$p-enter-$run" "$work/up" "$cmd"
    first_picture "$out" > /dev/null
    [ "$p" = nnn ] || { tmux -L "$sock" send-keys -t p Down; sleep 0.3; }
    send_after_quiet Enter "$out"
    echo "enter $p $(first_picture "$out" "$t_key")" >> "$results"
    if [ "$p" = zuna ]; then
      start "$p-scroll-$run" "$work/long" "$cmd"
      sleep 1  # a scrolling name leaves no half second of quiet
      s0=$(switches)
      t0=$EPOCHREALTIME
      sleep "$secs"
      s1=$(switches)
      t1=$EPOCHREALTIME
      awk -v p="$p" -v s=$((s1 - s0)) -v t0="$t0" -v t1="$t1" \
        'BEGIN { printf "wakeups_scroll %s %.1f\n", p, s / (t1 - t0) }' >> "$results"
    fi
  done
done

# The range of each figure over the runs.
show() {  # KEY TITLE UNIT
  local p
  for p in "${programs[@]}"; do
    awk -v k="$1" -v p="$p" -v title="$2" -v unit="$3" '
      $1 == k && $2 == p { v = $3 + 0; if (n == 0 || v < lo) lo = v; if (n == 0 || v > hi) hi = v; n++ }
      END { if (n) printf "%-34s %-5s %10.3f - %-10.3f %s\n", title, p, lo, hi, unit }' "$results"
  done
}
echo "over $runs runs; at rest over $secs s"
show launch "launch to full picture (40 files)" ms
show wakeups "wakeups at rest" "per s"
show wakeups_scroll "wakeups at rest, a name scrolling" "per s"
show cpu "CPU at rest" "% of a core"
show list1000 "listing 1,000 files" ms
show list50000 "listing 50,000 files" ms
show list100000 "listing 100,000 files" ms
show enter "entering a directory of 1,000" ms
show rss40 "resident memory, 40 listed" MB
show rss "resident memory, 100,000 listed" MB
