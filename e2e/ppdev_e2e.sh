# zuna itself over ppdev, with the stand-in preloaded: a PCI card at 0xD010
# and the board's port at 0x378 (nothing on it). 0x378 keeps its base, the
# card takes 0x3BC, and detection finds the player there without trying
# 0x278. Two files go up, come down in UHS and in normal mode byte for byte,
# F6 switching both ways; one is deleted, and a new run finds the other.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

e2e_fake_port 0 53264 player   # the card
e2e_fake_port 1 888 ""         # the board's own port, empty
mkdir -p "$E2E_WD/n" "$E2E_WD/u"
e2e_song "$E2E_WD/song.mp3" 70000   # 3 blocks
e2e_song "$E2E_WD/tiny.mp3" 3000    # 1 block
# rows: .. n u song.mp3 tiny.mp3

E2E_RECORD=1 e2e_start_zuna
e2e_wait "Free  Rio memory:  32768 KB" 60
e2e_wait "5 File(s) found"
e2e_record_stop
text="$(e2e_raw_text | tr -d '\n')"
rest="${text#*Looking For RIO PMP300, Please, Wait... (0x378)}"
[ "$rest" != "$text" ] || e2e_fail "the 0x378 box was never sent"
case "$rest" in *BC*) ;; *) e2e_fail "the 0x3BC box was never sent" ;; esac
case "$rest" in *"(0x278)"*) e2e_fail "detection went on to 0x278" ;; esac

# Up, in normal mode.
jl_key End; jl_wait_cursor "tiny.mp3 -- 3000 B"
jl_key Space Up Space
jl_wait_footer "0 File(s) found" "71 KB on    2 file(s)"
jl_key F5
e2e_wait "02: tiny.mp3 -- 2 KB" 60
e2e_wait "01: song.mp3 -- 68 KB"
jl_wait_footer "2 File(s) found" "5 File(s) found"

# Down in UHS into u/, then in normal mode into n/.
jl_key F6
jl_answer "Link mode changed to UHS mode." x
e2e_wait_gone "Link mode changed"
jl_key Home Down Down; jl_wait_cursor "/u -- [DIRECTORY]"
jl_key Enter; jl_wait_footer "" "1 File(s) found"
jl_key Tab; jl_wait_cursor "01: song.mp3 -- 68 KB"
jl_key '*'; jl_wait_footer "2 File(s) found" ""
jl_key F5
jl_wait_footer "2 File(s) found" "3 File(s) found" 60
jl_same "$E2E_WD/song.mp3" "$E2E_WD/u/song.mp3"
jl_same "$E2E_WD/tiny.mp3" "$E2E_WD/u/tiny.mp3"

jl_key F6
jl_answer "Link mode changed to normal mode." x
e2e_wait_gone "Link mode changed"
jl_key Tab Home; jl_wait_cursor "/.. -- [DIRECTORY]"
jl_key Enter; jl_wait_cursor "/u -- [DIRECTORY]"
jl_key Up; jl_wait_cursor "/n -- [DIRECTORY]"
jl_key Enter; jl_wait_footer "" "1 File(s) found"
jl_key Tab; jl_wait_cursor "01: song.mp3 -- 68 KB"
jl_key F5
jl_wait_footer "2 File(s) found" "2 File(s) found" 60
jl_same "$E2E_WD/song.mp3" "$E2E_WD/n/song.mp3"

# Delete the cursor file on the player.
jl_key F8
jl_answer "Do you really want to delete this file ?" y
e2e_wait_gone "Do you really want to delete"
jl_wait_line 8 "│01: tiny.mp3 -- 2 KB                  │/.. -- [DIRECTORY]                     │"
jl_wait_footer "1 File(s) found" ""
jl_quit

# A new run finds what the player keeps.
e2e_tmux kill-server 2>/dev/null
rm -f "$E2E_DIR/status"
e2e_start_zuna
e2e_wait "01: tiny.mp3 -- 2 KB" 60
jl_wait_footer "1 File(s) found" "5 File(s) found"
e2e_absent "song.mp3 -- 68 KB"
jl_quit
echo PASS
