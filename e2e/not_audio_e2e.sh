# F5 of files named as music with no MPEG stream in them: one question for
# the batch, which Esc does not answer; its first answer leaves them out and
# sends the rest, and a batch left with nothing says so; [2] sends such a file
# as it is, byte for byte.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

echo "a text file called x.mp3" > "$E2E_WD/x.mp3"
e2e_song "$E2E_WD/song.mp3" 5000
# rows: .. song.mp3 x.mp3

e2e_start --timing instant
e2e_wait "3 File(s) found"
jl_key '*'; jl_wait_footer "0 File(s) found" "4 KB on    2 file(s)"
jl_key F5
jl_answer '"x.mp3" is not an MPEG audio stream. Do you want' Escape
sleep 0.3
e2e_wait "to leave it out [1] or copy it as it is [2] ?"
e2e_keys 1
jl_wait_footer "1 File(s) found" "3 File(s) found"
jl_wait_line 8 "│01: song.mp3 -- 4 KB                  │/.. -- [DIRECTORY]                     │"
e2e_absent "x.mp3 -- 0 KB"

jl_key End; jl_wait_cursor "x.mp3 -- 25 B"
jl_key F5
jl_answer '"x.mp3" is not an MPEG audio stream.' 1
jl_answer "x.mp3 is not an MPEG audio stream: not copied" Enter
e2e_wait_gone "not copied"
jl_wait_footer "1 File(s) found" "3 File(s) found"
jl_key F5
jl_answer '"x.mp3" is not an MPEG audio stream.' 2
jl_wait_footer "2 File(s) found" "3 File(s) found"
e2e_wait "02: x.mp3 -- 0 KB"
jl_quit
mkdir -p "$E2E_DIR/down"
XDG_STATE_HOME="$E2E_STATE" "$ZUNA_BIN/zuna-emu" --image "$E2E_IMAGE" get x.mp3 -C "$E2E_DIR/down" >/dev/null ||
  e2e_fail "x.mp3 does not come back"
jl_same "$E2E_WD/x.mp3" "$E2E_DIR/down/x.mp3"
echo PASS
