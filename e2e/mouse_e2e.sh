# The mouse, as the terminal reports it (X10 encoding: the terminfo of
# tmux-256color names "\E[M"): a click focuses a panel and puts its cursor on
# the row, a double click enters a directory, the wheel moves the cursor three
# rows, a click on a question's button answers it; the keys work as before.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

mkdir -p "$E2E_WD/alpha/inner" "$E2E_WD/beta"
for n in 1 2 3 4 5 6; do e2e_song "$E2E_WD/song$n.mp3" $((n * 1000)); done
# rows: .. alpha beta song1..song6

# mouse_raw CB X Y: one X10 report for cell (X, Y), 1-based.
mouse_raw() { e2e_tmux send-keys -t app -H 1b 5b 4d "$(printf '%x' "$1")" "$(printf '%x' $((32 + $2)))" "$(printf '%x' $((32 + $3)))"; }
click() { mouse_raw 32 "$1" "$2"; mouse_raw 35 "$1" "$2"; sleep "$JL_PAUSE"; }
# Both clicks of a double click in one write, well inside the terminal's interval.
double_click() {
  local x y
  x="$(printf '%x' $((32 + $1)))" y="$(printf '%x' $((32 + $2)))"
  e2e_tmux send-keys -t app -H 1b 5b 4d 20 "$x" "$y" 1b 5b 4d 23 "$x" "$y" \
    1b 5b 4d 20 "$x" "$y" 1b 5b 4d 23 "$x" "$y"
  sleep "$JL_PAUSE"
}
wheel_down() { mouse_raw 97 "$1" "$2"; sleep "$JL_PAUSE"; }
wheel_up() { mouse_raw 96 "$1" "$2"; sleep "$JL_PAUSE"; }

e2e_start --timing instant
e2e_wait "9 File(s) found"
jl_key Down Down Down; jl_wait_cursor "song1.mp3 -- 1000 B"; jl_key F5
e2e_wait "01: song1.mp3"
jl_key Down Down; jl_wait_cursor "song3.mp3 -- 3000 B"; jl_key F5
e2e_wait "02: song3.mp3"

# A click on a disk row, then on a device row: focus and cursor follow.
click 50 12
jl_wait_cursor "song2.mp3 -- 2000 B"
click 10 9
jl_wait_cursor "02: song3.mp3 -- 2 KB"
jl_key Up
jl_wait_cursor "01: song1.mp3 -- 0 KB"

# The wheel over the disk panel moves the focused cursor three rows at a time.
click 50 8
jl_wait_cursor "/.. -- [DIRECTORY]"
wheel_down 50 10
jl_wait_cursor "song1.mp3 -- 1000 B"
wheel_down 50 10
jl_wait_cursor "song4.mp3 -- 4000 B"
wheel_up 50 10
jl_wait_cursor "song1.mp3 -- 1000 B"

# A double click on a directory row enters it; on ".." it goes back up.
double_click 50 9
e2e_wait "/inner -- [DIRECTORY]"
jl_line 7 | grep -qF "/wd/alpha " || e2e_fail "the rule does not name alpha"
double_click 50 8
e2e_wait "/beta -- [DIRECTORY]"
jl_wait_cursor "/alpha -- [DIRECTORY]"

# The quit question: a click on NO keeps the program, one on YES ends it.
jl_key F10
e2e_wait "Do you really want to quit ZUNA ?"
click 40 13
e2e_wait_gone "Do you really want to quit ZUNA ?"
jl_wait_cursor "/alpha -- [DIRECTORY]"
jl_key F10
e2e_wait "Do you really want to quit ZUNA ?"
click 60 13
e2e_expect_status 0
