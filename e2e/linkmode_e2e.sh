# F6 switches the link to UHS and back, saying so each time; a file goes up
# in UHS mode and comes down in both modes intact. F7 re-reads both panels:
# a file made on the disk meanwhile shows, the player's list stays, marks go.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

mkdir -p "$E2E_WD/n" "$E2E_WD/u"
e2e_song "$E2E_WD/fast.mp3" 70000   # 3 blocks
# rows: .. n u fast.mp3

e2e_start --timing instant
e2e_wait "4 File(s) found"
jl_key F6
jl_answer "Link mode changed to UHS mode." x
e2e_wait_gone "Link mode changed"
jl_key End; jl_wait_cursor "fast.mp3 -- 70000 B"
jl_key F5
e2e_wait "01: fast.mp3 -- 68 KB"
jl_wait_footer "1 File(s) found" "4 File(s) found"

jl_key F6
jl_answer "Link mode changed to normal mode." x
e2e_wait_gone "Link mode changed"
jl_wait_cursor "fast.mp3 -- 70000 B"  # the copy left the cursor on its file
jl_key Home Down; jl_wait_cursor "/n -- [DIRECTORY]"
jl_key Enter; jl_wait_footer "" "1 File(s) found"
jl_key Tab F5
jl_wait_footer "" "2 File(s) found"
jl_same "$E2E_WD/fast.mp3" "$E2E_WD/n/fast.mp3"

jl_key F6
jl_answer "Link mode changed to UHS mode." x
e2e_wait_gone "Link mode changed"
jl_key Tab Enter; jl_wait_footer "" "4 File(s) found"
jl_wait_cursor "/n -- [DIRECTORY]"
jl_key Down Enter; jl_wait_footer "" "1 File(s) found"
jl_key Tab F5
jl_wait_footer "" "2 File(s) found"
jl_same "$E2E_WD/fast.mp3" "$E2E_WD/u/fast.mp3"

# F7: the disk panel shows what appeared meanwhile, marks are gone, the
# player's list is intact.
jl_key Tab Home; jl_wait_cursor "/.. -- [DIRECTORY]"
jl_key Down Space; jl_wait_footer "" "68 KB on    1 file(s)"
echo late > "$E2E_WD/u/late.mp3"
e2e_absent "late.mp3"
jl_key F7
e2e_wait "late.mp3 -- 5 B"
jl_wait_footer "1 File(s) found" "3 File(s) found"
jl_wait_line 8 "│01: fast.mp3 -- 68 KB                 │/.. -- [DIRECTORY]                     │"
jl_line 5 | grep -qF "│ Used  Rio memory:    128 KB" || e2e_fail "used memory after F7"
jl_quit

jl_restart --timing instant
e2e_wait "01: fast.mp3 -- 68 KB"
jl_wait_footer "1 File(s) found" "4 File(s) found"
jl_quit
echo PASS
