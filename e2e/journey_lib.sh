# Helpers of the longer journeys, on top of the common e2e helpers.
#
#   source "$(dirname "$0")/journey_lib.sh"
#
# The main loop takes one key per pass; after any key but those that move the
# cursor, mark or switch panel it drops the others typed meanwhile, so keys go
# one at a time with a short pause (jl_key).
source "$ZUNA_E2E_LIB"

JL_PAUSE="${JL_PAUSE:-0.15}"

# jl_key KEY...: sends the keys one by one, each after the previous one was
# taken by a pass of the main loop.
jl_key() {
  local k
  for k in "$@"; do
    e2e_keys "$k"
    sleep "$JL_PAUSE"
  done
}

# jl_answer TEXT KEY: waits for a dialog showing TEXT, then answers with KEY
# (a key typed before a dialog appears is discarded by the dialog).
jl_answer() {
  e2e_wait "$1" "${3:-20}"
  sleep 0.1
  e2e_keys "$2"
}

# The visible screen only (no scrolled-off lines), one line per row.
jl_screen() { e2e_tmux capture-pane -p -t app 2>/dev/null; }

# jl_line N: row N (1-based) of the visible screen.
jl_line() { jl_screen | sed -n "${1}p"; }

# jl_expect_line N TEXT: row N must read exactly TEXT (trailing blanks of the
# capture ignored).
jl_expect_line() {
  local got
  got="$(jl_line "$1" | sed 's/ *$//')"
  [ "$got" = "$(printf '%s' "$2" | sed 's/ *$//')" ] ||
    e2e_fail "row $1 reads [$got], expected [$2]"
}

# jl_where_row LINK DIR: the rule above the panels naming the link (" 0x378
# normal ") and the disk panel's directory, each after one rule cell.
jl_where_row() {
  local left=" $1 " right=" $2 " rule='─'
  local l="─$left" r="─$right"
  while [ "${#l}" -lt 38 ]; do l="$l$rule"; done
  while [ "${#r}" -lt 39 ]; do r="$r$rule"; done
  printf '├%s┼%s┤' "$l" "$r"
}

# jl_wait_line N TEXT [SECONDS]: waits until row N reads exactly TEXT.
jl_wait_line() {
  local i want
  want="$(printf '%s' "$2" | sed 's/ *$//')"
  for ((i = 0; i < ${3:-20} * 20; i++)); do
    [ "$(jl_line "$1" | sed 's/ *$//')" = "$want" ] && return 0
    sleep 0.05
  done
  jl_expect_line "$1" "$2"
}

# The text of the panel row under the focused panel's cursor: the only row
# with a green background. Prints the 38 or 39 cells of that panel, without
# trailing blanks; nothing when no row is green.
jl_cursor() {
  e2e_tmux capture-pane -e -p -t app 2>/dev/null | sed -n '8,22p' |
    awk '
      {
        line = $0; out = ""; green = 0; seen = 0
        while (length(line) > 0) {
          if (match(line, /^\033\[[0-9;]*m/)) {
            seq = substr(line, 3, RLENGTH - 3)
            n = split(seq, p, ";")
            for (j = 1; j <= n; j++) {
              if (p[j] == "42") green = 1
              else if (p[j] == "0" || p[j] == "" || (p[j] >= 40 && p[j] <= 49) || (p[j] >= 100 && p[j] <= 107)) green = 0
            }
            line = substr(line, RLENGTH + 1)
          } else {
            c = substr(line, 1, 1)
            if (green) { out = out c; seen = 1 }
            line = substr(line, 2)
          }
        }
        if (seen) { sub(/ +$/, "", out); print out; exit }
      }'
}

# jl_wait_cursor TEXT [SECONDS]: waits until the cursor row reads exactly TEXT.
jl_wait_cursor() {
  local i got=""
  for ((i = 0; i < ${2:-10} * 20; i++)); do
    got="$(jl_cursor)"
    [ "$got" = "$1" ] && return 0
    sleep 0.05
  done
  e2e_fail "the cursor row reads [$got], expected [$1]"
}

# The left (device) and right (disk) halves of the footer, row 24.
# The capture is UTF-8: columns are cut as characters, not bytes.
jl_cols() { LC_ALL=C.UTF-8 sed "s/^.\{$(($1 - 1))\}\(.\{$(($2 - $1 + 1))\}\).*/\1/; s/ *\$//"; }
jl_footer_left() { jl_line 24 | jl_cols 2 39 | sed 's/^ *//'; }
jl_footer_right() { jl_line 24 | jl_cols 41 79 | sed 's/^ *//'; }

# jl_wait_footer LEFT RIGHT [SECONDS]: waits until the footer halves read
# LEFT and RIGHT (empty: not checked).
jl_wait_footer() {
  local i l r
  for ((i = 0; i < ${3:-10} * 20; i++)); do
    l="$(jl_footer_left)"; r="$(jl_footer_right)"
    { [ -z "$1" ] || [ "$l" = "$1" ]; } && { [ -z "$2" ] || [ "$r" = "$2" ]; } && return 0
    sleep 0.05
  done
  e2e_fail "the footer reads [$l] [$r], expected [$1] [$2]"
}

# jl_panel_left / jl_panel_right: the 15 rows of a panel, trailing blanks cut.
jl_panel_left() { jl_screen | sed -n '8,22p' | jl_cols 2 39; }
jl_panel_right() { jl_screen | sed -n '8,22p' | jl_cols 41 79; }

# jl_quit: F10, Yes, and the program ends with status 0.
jl_quit() {
  e2e_keys F10
  jl_answer "Do you really want to quit ZUNA ?" y
  e2e_expect_status 0
}

# jl_restart OPTION...: a new run of zuna-emu on the same image and working
# directory (the previous one must have ended).
jl_restart() {
  e2e_reset
  e2e_start "$@"
}

# jl_start_sized COLUMNS ROWS OPTION...: as e2e_start in a pane of the given
# size.
jl_start_sized() {
  local cols="$1" rows="$2" args="" a
  shift 2
  for a in "$@"; do args="$args '$a'"; done
  e2e_tmux new-session -d -s app -x "$cols" -y "$rows" \
    "cd '$E2E_WD' && sleep 0.3; TERM=tmux-256color '$ZUNA_BIN/zuna-emu' --image '$E2E_IMAGE' $args; echo \$? > '$E2E_DIR/status'" \; \
    set-option -t app remain-on-exit on
}

# jl_same FILE1 FILE2: the two files must hold the same bytes.
jl_same() {
  [ -f "$2" ] || e2e_fail "missing file: $2"
  cmp -s "$1" "$2" || e2e_fail "$2 differs from $1"
}

# jl_silent_frames FILE: 38 frames of MPEG-1 Layer III at 128 kbit/s,
# 44.1 kHz (417 bytes each, silent), 0.99 s, into FILE.
jl_silent_frames() {
  local i
  : > "$1"
  for ((i = 0; i < 38; i++)); do
    printf '\xff\xfb\x90\x64' >> "$1"
    head -c 413 /dev/zero >> "$1"
  done
}
