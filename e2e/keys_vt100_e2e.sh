# Keys whatever TERM says: under TERM=vt100, whose description names none of
# tmux's "\e[15~" (F5) or "\e[1~" (Home), those keys still work and open no
# quit question; three Downs sent at once move the cursor three rows; Esc
# and a digit sent together are that function key.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

e2e_song "$E2E_WD/a.mp3" 3000
e2e_song "$E2E_WD/b.mp3" 4000
e2e_song "$E2E_WD/c.mp3" 5000

e2e_launch "TERM=vt100 '$ZUNA_BIN/zuna-emu' --image '$E2E_IMAGE' --timing instant"
e2e_wait "4 File(s) found"

# One send: the three keys arrive in one read. Space marks the third song.
e2e_keys Down Down Down
sleep 0.3
e2e_keys Space
jl_wait_footer "0 File(s) found" "4 KB on    1 file(s)"
e2e_keys F5
e2e_wait "01: c.mp3 -- 4 KB"
e2e_absent "Do you really want to quit ZUNA ?"

# Home, then Space marks "/..": no file, so the footer keeps no mark.
e2e_keys Home
sleep 0.3
e2e_keys Down Space
jl_wait_footer "1 File(s) found" "2 KB on    1 file(s)"

# Esc 5 in one write: F5 again, a.mp3 goes up after c.mp3.
e2e_tmux send-keys -t app -H 1b 35
e2e_wait "02: a.mp3 -- 2 KB"
e2e_absent "Do you really want to quit ZUNA ?"

# Esc alone still asks.
e2e_keys Escape
jl_answer "Do you really want to quit ZUNA ?" y
e2e_expect_status 0
echo PASS
