# Terminal sizes: at 80x24 the rule above the footer is left out, the frame
# closes and the program works (a file goes to the player); shrunk to 60x20
# a notice wrapped to the width names the size needed on a cleared screen;
# back at 80x25 the whole picture returns.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

e2e_song "$E2E_WD/tune.mp3" 50000
bar38=$(printf '─%.0s' $(seq 38)); bar39=$(printf '─%.0s' $(seq 39))

jl_start_sized 80 24 --timing instant
e2e_wait "2 File(s) found"
jl_expect_line 1 "┌${bar38}─${bar39}┐"
jl_expect_line 7 "$(jl_where_row "0x378 normal" "$E2E_WD")"
jl_expect_line 22 "│                                      │                                       │"
jl_expect_line 23 "│      0 File(s) found                 │      2 File(s) found                  │"
jl_expect_line 24 "└${bar38}┴${bar39}┘"
[ "$(jl_screen | wc -l)" = 24 ] || e2e_fail "the pane is not 24 rows"
e2e_absent "├${bar38}┼${bar39}┤"
jl_key Down; jl_wait_cursor "tune.mp3 -- 50000 B"
jl_key F5
e2e_wait "01: tune.mp3 -- 48 KB"
jl_line 23 | grep -qF "1 File(s) found" || e2e_fail "the footer left row 23"
# A question keeps its own rows; the frame still closes below it.
jl_key F10
e2e_wait "Do you really want to quit ZUNA ?"
jl_expect_line 24 "└${bar38}┴${bar39}┘"
jl_key n
e2e_wait_gone "Do you really want to quit ZUNA ?"

# Too small: the notice on the first lines, wrapped at the width, the middle
# of the picture below it (no wrapped rows, nothing of the old picture); F10
# and Esc ask the quit question there.
e2e_tmux resize-window -t app -x 60 -y 20
e2e_wait "Zuna needs an 80x24 terminal to show its whole frame (this"
jl_expect_line 1 "Zuna needs an 80x24 terminal to show its whole frame (this"
jl_expect_line 2 "one is 60x20). F10: Quit."
e2e_wait_gone "File(s) found"
e2e_absent "┌"
[ "$(jl_screen | wc -l)" = 20 ] || e2e_fail "the small pane is not 20 rows"
while IFS= read -r row; do
  [ "${#row}" -le 60 ] || e2e_fail "a row wider than the pane: $row"
done < <(jl_screen)
jl_key F10
e2e_wait "Do you really want to quit ZUNA ?"
jl_line 1 | grep -qF "Zuna needs an 80x24" || e2e_fail "the notice left the first line"
jl_key n
e2e_wait_gone "Do you really want to quit ZUNA ?"
jl_key Escape
e2e_wait "Do you really want to quit ZUNA ?"
jl_key n
e2e_wait_gone "Do you really want to quit ZUNA ?"

# Back to 80x25: the picture with its bottom edge, the state kept.
e2e_tmux resize-window -t app -x 80 -y 25
e2e_wait_gone "Zuna needs an"
jl_wait_line 25 "└${bar38}┴${bar39}┘"
jl_wait_line 8 "│01: tune.mp3 -- 48 KB                 │/.. -- [DIRECTORY]                     │"
jl_wait_footer "1 File(s) found" "2 File(s) found"
jl_wait_cursor "tune.mp3 -- 50000 B"
jl_key Up; jl_wait_cursor "/.. -- [DIRECTORY]"
jl_quit

# A new run at 80x25 lists the file on the player; it comes down intact.
mkdir "$E2E_WD/got"
jl_restart --timing instant
e2e_wait "01: tune.mp3 -- 48 KB"
jl_key Down; jl_wait_cursor "/got -- [DIRECTORY]"
jl_key Enter; jl_wait_footer "" "1 File(s) found"
jl_key Tab F5
jl_wait_footer "" "2 File(s) found"
jl_same "$E2E_WD/tune.mp3" "$E2E_WD/got/tune.mp3"
jl_quit
echo PASS
