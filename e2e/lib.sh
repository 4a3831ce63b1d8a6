# Helpers of the end-to-end journeys: each journey runs the real program in a
# private tmux server (80x25), with a temporary working directory and player
# image, and reads the screen back with capture-pane.
#
#   source "$ZUNA_E2E_LIB"
#   e2e_start --timing instant      # zuna-emu with these options
#   e2e_wait "0 File(s) found"      # polls the screen, fails after a while
#   e2e_keys F10 y
#   e2e_expect_status 0
set -u

: "${ZUNA_BIN:?ZUNA_BIN must name the directory of zuna-emu}"
E2E_SERVER="zuna-e2e-$$"
E2E_DIR="$(mktemp -d "${TMPDIR:-/tmp}/zuna-e2e-XXXXXX")"
# The tmux server's socket too, so that the clean-up takes it with the rest.
export TMUX_TMPDIR="$E2E_DIR"
E2E_WD="$E2E_DIR/wd"
E2E_IMAGE="$E2E_DIR/player.img"
E2E_RAW="$E2E_DIR/raw"
# The directory copies the program keeps while it stores one.
E2E_STATE="$E2E_DIR/state"
export XDG_STATE_HOME="$E2E_STATE"
# The converted files the program keeps, so that none is converted twice.
E2E_CACHE="$E2E_DIR/cache"
export XDG_CACHE_HOME="$E2E_CACHE"
# The settings are the journey's own (none), not the user's.
E2E_CONFIG="$E2E_DIR/config"
export XDG_CONFIG_HOME="$E2E_CONFIG"
mkdir -p "$E2E_WD"

e2e_tmux() { tmux -L "$E2E_SERVER" -f /dev/null "$@"; }

# The processes of the panes: their shells and what they run.
e2e_pane_pids() {
  local p
  for p in $(e2e_tmux list-panes -a -F '#{pane_pid}' 2>/dev/null); do
    echo "$p"
    pgrep -P "$p"
  done
}

# Ends the tmux server, waits (5 s at most) for the programs of its panes,
# which write their state as they end on the hang-up, then removes it all.
e2e_cleanup() {
  local pids i
  pids=$(e2e_pane_pids)
  e2e_tmux kill-server 2>/dev/null
  for ((i = 0; i < 100; i++)); do
    kill -0 $pids 2>/dev/null || break
    sleep 0.05
  done
  rm -rf "$E2E_DIR"
}
trap e2e_cleanup EXIT

# Stops the program and its tmux server and forgets its exit status, so that
# the next e2e_start begins afresh.
e2e_reset() {
  e2e_tmux kill-server 2>/dev/null
  rm -f "$E2E_DIR/status"
}

e2e_fail() {
  echo "FAIL: $*" >&2
  echo "---- screen ----" >&2
  e2e_screen >&2
  exit 1
}

# e2e_launch COMMAND: runs the shell command line COMMAND in the pane, in the
# working directory. With E2E_RECORD=1 everything the program sends to the
# terminal is also kept in $E2E_RAW until e2e_record_stop. The short pause
# lets the pane's options and the output pipe be set before the program draws.
e2e_launch() {
  # The shell stays as the pane's process and writes the program's exit
  # status to a file: tmux 3.3 does not always fill #{pane_dead_status}.
  e2e_tmux new-session -d -s app -x 80 -y 25 \
    "cd '$E2E_WD' && sleep 0.3; XDG_STATE_HOME='$E2E_STATE' XDG_CACHE_HOME='$E2E_CACHE' XDG_CONFIG_HOME='$E2E_CONFIG' TERM=tmux-256color $1; echo \$? > '$E2E_DIR/status'" \; \
    set-option -t app remain-on-exit on
  if [ "${E2E_RECORD:-0}" = 1 ]; then
    e2e_tmux pipe-pane -t app -o "cat >> '$E2E_RAW'"
  fi
}

# Starts zuna-emu (with the image and the given options) in the working directory.
e2e_start() {
  local args="" a
  for a in "$@"; do args="$args '$a'"; done
  e2e_launch "'$ZUNA_BIN/zuna-emu' --image '$E2E_IMAGE' $args"
}

# zuna itself, over the ppdev stand-in (fakeppdev/preload.cpp) on a fake
# /proc/sys/dev/parport and /dev in $E2E_TREE.
E2E_TREE="$E2E_DIR/tree"

# e2e_fake_port N BASE WORDS: port parportN at I/O base BASE (decimal, as the
# kernel writes base-addr), its node file holding WORDS ("player", "lp",
# "eacces", ...; "-": no node).
e2e_fake_port() {
  mkdir -p "$E2E_TREE/proc/sys/dev/parport/parport$1" "$E2E_TREE/dev"
  printf '%s\t%s\n' "$2" "$(($2 + 0x400))" > "$E2E_TREE/proc/sys/dev/parport/parport$1/base-addr"
  rm -f "$E2E_TREE/dev/parport$1"
  [ "$3" = - ] || echo "$3" > "$E2E_TREE/dev/parport$1"
}

# Starts zuna with the stand-in preloaded; the player on the nodes marked
# "player" keeps its flash in $E2E_IMAGE.
e2e_start_zuna() {
  : "${ZUNA_FAKE_PPDEV_LIB:?ZUNA_FAKE_PPDEV_LIB must name the ppdev stand-in library}"
  e2e_launch "ZUNA_FAKE_PPDEV='$E2E_TREE' ZUNA_FAKE_PPDEV_IMAGE='$E2E_IMAGE' LD_PRELOAD='$ZUNA_FAKE_PPDEV_LIB' '$ZUNA_BIN/zuna'"
}

# Closes the output pipe.
e2e_record_stop() { e2e_tmux pipe-pane -t app; }

# The screen with the lines scrolled off its top.
e2e_screen() { e2e_tmux capture-pane -p -S -50 -t app 2>/dev/null; }

# e2e_wait TEXT [SECONDS]: waits until the screen shows TEXT (fixed string).
e2e_wait() {
  local text="$1" limit="${2:-20}" i
  for ((i = 0; i < limit * 20; i++)); do
    e2e_screen | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  e2e_fail "the screen never showed: $text"
}

# e2e_wait_gone TEXT [SECONDS]: waits until the screen no longer shows TEXT.
e2e_wait_gone() {
  local text="$1" limit="${2:-20}" i
  for ((i = 0; i < limit * 20; i++)); do
    e2e_screen | grep -qF -- "$text" || return 0
    sleep 0.05
  done
  e2e_fail "the screen kept showing: $text"
}

# e2e_absent TEXT: fails when the screen shows TEXT now.
e2e_absent() {
  if e2e_screen | grep -qF -- "$1"; then e2e_fail "the screen still shows: $1"; fi
}

e2e_keys() { e2e_tmux send-keys -t app "$@"; }

# The program's process id (the pane's shell is its parent).
e2e_pid() { pgrep -P "$(e2e_tmux display-message -p -t app '#{pane_pid}')" -x zuna-emu; }

# e2e_expect_status CODE [SECONDS]: waits for the program to end with CODE.
e2e_expect_status() {
  local want="$1" limit="${2:-20}" i got
  for ((i = 0; i < limit * 20; i++)); do
    if [ -s "$E2E_DIR/status" ]; then
      got="$(cat "$E2E_DIR/status")"
      [ "$got" = "$want" ] || e2e_fail "exit status $got, expected $want"
      return 0
    fi
    sleep 0.05
  done
  e2e_fail "the program did not end"
}

# The terminal output so far with control sequences removed.
e2e_raw_text() {
  sed 's/\x1b\[[0-9;?]*[a-zA-Z@]//g; s/\x1b[()][0-9A-Za-z]//g; s/\x1b[=>78]//g; s/[\x0e\x0f]//g' \
    "$E2E_RAW"
}

# e2e_song FILE BYTES: writes exactly BYTES bytes of MPEG audio Layer III to
# FILE, frames the player plays and nothing else (no tag, so an upload sends
# every byte), their bodies random (seeded from /dev/urandom): MPEG-1 at
# 44.1 kHz, 128 kbit/s frames of 418 bytes and a few of other rates (32 to
# 256 kbit/s) that make up the rest; a size those cannot make (some below
# 2 KB) in MPEG-2 at 22.05 kHz, whose frames go down to 26 bytes (8 kbit/s).
# Fails below 676 bytes where neither adds up.
e2e_song() {
  LC_ALL=C awk -v n="$2" -v seed="$(od -An -N4 -tu4 /dev/urandom)" '
  # The frame lengths of MPEG-1 (v 1) or MPEG-2 (v 2), the longest first,
  # and the frames that add up to n into f[1..k]; 0 when none do.
  function plan(v,    rates, b, p, x, i, big, r) {
    split(v == 1 ? "32 40 48 56 64 80 96 112 128 160 192 224 256" \
                 : "8 16 24 32 40 48 56 64 80 96 112 128 144 160", rates, " ")
    m = 0
    for (b = (v == 1 ? 13 : 14); b >= 1; b--) for (p = 1; p >= 0; p--) {
      m++; br[m] = b; pad[m] = p
      len[m] = int((v == 1 ? 144000 : 72000) * rates[b] / (v == 1 ? 44100 : 22050)) + p
    }
    # Most in 418-byte frames (MPEG-1, 128 kbit/s, padded); the rest exactly.
    big = v == 1 && n > 12000 ? int((n - 12000) / 418) : 0
    r = n - big * 418
    delete reach
    reach[0] = -1
    for (x = 1; x <= r; x++) {
      reach[x] = 0
      for (i = 1; i <= m; i++)
        if (len[i] <= x && reach[x - len[i]] != 0) { reach[x] = i; break }
    }
    if (n < 1 || reach[r] == 0) return 0
    k = 0
    for (i = 0; i < big; i++) f[++k] = 9
    for (x = r; x > 0; x -= len[reach[x]]) f[++k] = reach[x]
    return 1
  }
  BEGIN {
    if (plan(1)) id = 251   # FF FB: MPEG-1 Layer III, no CRC
    else if (plan(2)) id = 243   # FF F3: MPEG-2 Layer III
    else exit 1
    srand(seed + 0)
    for (i = 1; i <= k; i++) {
      printf "%c%c%c%c", 255, id, br[f[i]] * 16 + pad[f[i]] * 2, 100
      # Bodies of bytes 1 to 255: no NUL, which not every awk writes.
      for (j = 4; j < len[f[i]]; j++) printf "%c", 1 + int(rand() * 255)
    }
  }' > "$1" && return 0
  echo "e2e_song: no frames add up to $2 bytes" >&2
  return 1
}
