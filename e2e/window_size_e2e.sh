# The picture takes the window's size: at 80x25 the frame of 80 columns and
# 15 panel rows; grown to 132x43 the panels share the width (a long name is
# no longer cut) and take the rows, the help screen and the quit question
# stand in the middle; a resize during a copy moves the progress window to
# the new middle at once.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

long="A song whose name is longer than a panel.mp3"
e2e_song "$E2E_WD/$long" 2000
for n in $(seq -w 1 40); do e2e_song "$E2E_WD/track$n.mp3" 1000; done
# A song of 40 blocks, so that the copy lasts with real timing.
e2e_song "$E2E_WD/zz.mp3" 1300000

rule() { printf "$1"; printf '─%.0s' $(seq "$2"); printf "$3"; printf '─%.0s' $(seq "$4"); printf "$5"; }

# col TEXT: the column (from 1) where TEXT begins on the screen, 0 if nowhere.
col() {
  local line
  line="$(jl_screen | grep -F -m1 -- "$1")" || { echo 0; return; }
  line="${line%%"$1"*}"
  echo $((${#line} + 1))
}
# row TEXT: the row (from 1) that shows TEXT, 0 if none.
row() { jl_screen | grep -n -F -m1 -- "$1" | cut -d: -f1; }

jl_start_sized 80 25 --timing real
e2e_wait "43 File(s) found" 30
jl_expect_line 1 "$(rule ┌ 38 ─ 39 ┐)"
jl_expect_line 23 "$(rule ├ 38 ┼ 39 ┤)"
jl_expect_line 25 "$(rule └ 38 ┴ 39 ┘)"
jl_expect_line 8 "│                                      │/.. -- [DIRECTORY]                     │"

e2e_tmux resize-window -t app -x 132 -y 43
jl_wait_line 43 "$(rule └ 64 ┴ 65 ┘)" 5
jl_expect_line 1 "$(rule ┌ 64 ─ 65 ┐)"
jl_expect_line 41 "$(rule ├ 64 ┼ 65 ┤)"
# Scrolled at 80 columns, it comes back to rest whole.
jl_wait_line 9 "$(printf '│%64s│%-65s│' '' "$long -- 2000 B")" 10
# 33 panel rows: the last one, row 40, shows the 33rd entry.
jl_line 40 | grep -qF "│track31.mp3 -- 1000 B" || e2e_fail "row 40 is not the 33rd entry"
jl_line 42 | grep -qF "│     43 File(s) found" || e2e_fail "footer"

# The help screen and the quit question in the middle of 132x43.
e2e_keys F1
e2e_wait "Help for DISK side"
[ "$(col "┌──────────────────────────────────────┬")" = 27 ] || e2e_fail "help not centred"
[ "$(row "Help for RIO side")" = 11 ] || e2e_fail "help not centred"
e2e_keys Space
e2e_wait_gone "Help for DISK side"
e2e_keys Escape
e2e_wait "Do you really want to quit ZUNA ?"
[ "$(row "Do you really want to quit ZUNA ?")" = 21 ] || e2e_fail "question not centred"
[ "$(col "║Do you really want")" = 35 ] || e2e_fail "question not centred"
jl_answer "Do you really want to quit ZUNA ?" n

# A copy: the window grows smaller in the middle of it; the progress window
# stands in the new middle before the next block.
jl_key End
jl_wait_line 40 "$(printf '│%64s│%-65s│' '' "zz.mp3 -- 1300000 B")" 5
e2e_keys F5
e2e_wait "Copying \"zz.mp3\"" 20
e2e_tmux resize-window -t app -x 100 -y 30
jl_wait_line 30 "$(rule └ 48 ┴ 49 ┘)" 5
[ "$(col "║Copying \"zz.mp3\"")" = 19 ] || e2e_fail "the progress window is not in the new middle"
[ "$(row "Copying \"zz.mp3\"")" = 9 ] || e2e_fail "the progress window is not in the new middle"
e2e_wait "01: zz.mp3 -- 1269 KB" 60

e2e_tmux resize-window -t app -x 80 -y 25
jl_wait_line 25 "$(rule └ 38 ┴ 39 ┘)" 5
jl_quit
