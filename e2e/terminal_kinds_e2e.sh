# Terminal kinds: a dumb terminal, an unset TERM and an unknown one are
# refused before anything is drawn, with the way out and status 2; on a
# monochrome terminal and under NO_COLOR the cursor bar is reverse video and
# a marked row bold.
source "$ZUNA_E2E_LIB"

head -c 50000 /dev/urandom > "$E2E_WD/a.mp3"
head -c 60000 /dev/urandom > "$E2E_WD/b.mp3"

# refused SETTING TEXT: zuna-emu with the shell assignment SETTING says TEXT,
# the whole of what it sends to the terminal, and ends with status 2.
refused() {
  e2e_reset
  : > "$E2E_RAW"
  E2E_RECORD=1 e2e_launch "$1 '$ZUNA_BIN/zuna-emu' --image '$E2E_IMAGE'"
  e2e_expect_status 2
  e2e_wait "${2:0:40}"
  sleep 0.2
  e2e_record_stop
  # Nothing but the line: no escape sequence, no cleared screen.
  if grep -q $'\x1b' "$E2E_RAW"; then e2e_fail "$1: drew before refusing: $(cat -v "$E2E_RAW")"; fi
  [ "$(tr -d '\r' < "$E2E_RAW")" = "$2" ] || e2e_fail "$1: printed [$(cat -v "$E2E_RAW")]"
}
refused "TERM=dumb" "zuna-emu: terminal 'dumb' cannot show the screen; use a terminal such as xterm, or the command line (zuna-emu ls)"
refused "env -u TERM" "zuna-emu: the terminal type is not set (TERM) and cannot show the screen; use a terminal such as xterm, or the command line (zuna-emu ls)"
refused "TERM=no-such-terminal" "zuna-emu: terminal 'no-such-terminal' is not known here; the package ncurses-term holds more terminal descriptions, or TERM=xterm-256color is a common fix; or use the command line (zuna-emu ls)"

# attrs ROW: row ROW of the screen with its attributes (SGR sequences kept).
attrs() { e2e_tmux capture-pane -p -e -t app | sed -n "${1}p"; }

# looks SETTING: the cursor bar reverse, the marked row bold and not reverse.
looks() {
  e2e_reset
  e2e_launch "$1 '$ZUNA_BIN/zuna-emu' --image '$E2E_IMAGE' --timing instant"
  e2e_wait "3 File(s) found"
  e2e_keys Down; sleep 0.2
  e2e_keys Space; sleep 0.3
  # Row 9 (a.mp3) marked, row 10 (b.mp3) under the cursor.
  attrs 9 | grep -q $'\x1b\\[1ma\\.mp3' || e2e_fail "$1: the marked row is not bold: $(attrs 9 | cat -v)"
  attrs 10 | grep -q $'\x1b\\[7mb\\.mp3' || e2e_fail "$1: the cursor bar is not reverse: $(attrs 10 | cat -v)"
  # No colour anywhere.
  if e2e_tmux capture-pane -p -e -t app | grep -Eq $'\x1b\\[[0-9;]*(3[0-7]|4[0-7]|38;|48;)[0-9;]*m'; then
    e2e_fail "$1: colours on a terminal without them"
  fi
  e2e_keys F10
  e2e_wait "Do you really want to quit ZUNA ?"
  sleep 0.1
  e2e_keys y
  e2e_expect_status 0
}
looks "TERM=xterm-mono"
looks "NO_COLOR=1"
echo PASS
