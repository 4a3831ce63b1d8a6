# A player file replaced by a new version of the same name, with the cable
# pulled part-way through the new upload: the player keeps its old directory,
# so the old file must still be whole. In a new run it is listed and comes
# back byte for byte as it was (not a mix of the old and new contents).
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

mkdir -p "$E2E_WD/back" "$E2E_DIR/orig"
e2e_song "$E2E_WD/song.mp3" 320000    # 10 blocks
cp "$E2E_WD/song.mp3" "$E2E_DIR/orig/song.mp3"
# rows: .. back song.mp3

e2e_start --timing instant
e2e_wait "3 File(s) found"
jl_key End; jl_wait_cursor "song.mp3 -- 320000 B"
jl_key F5
e2e_wait "01: song.mp3 -- 312 KB"
jl_quit

# A new version of the song; the player goes silent after a few of its blocks.
e2e_song "$E2E_WD/song.mp3" 320000
jl_restart --timing instant --fault die-after:2200000
e2e_wait "01: song.mp3 -- 312 KB"
jl_key End; jl_wait_cursor "song.mp3 -- 320000 B"
jl_key F5
jl_answer 'There is already at least one "song.mp3" file' 1
jl_answer "Error: too many retries for tx block" Enter
jl_answer "Cannot access on Rio ! Do you want to retry ?" Escape
e2e_expect_status 0

# The player as it stood: the old directory, and the old file in it, whole.
jl_restart --timing instant
e2e_wait "01: song.mp3 -- 312 KB"
jl_wait_footer "1 File(s) found" "3 File(s) found"
jl_key Down; jl_wait_cursor "/back -- [DIRECTORY]"
jl_key Enter; jl_wait_footer "" "1 File(s) found"
jl_key Tab F5
jl_wait_footer "1 File(s) found" "2 File(s) found"
e2e_wait "song.mp3 -- 320000 B"
jl_same "$E2E_DIR/orig/song.mp3" "$E2E_WD/back/song.mp3"
jl_quit
echo PASS
