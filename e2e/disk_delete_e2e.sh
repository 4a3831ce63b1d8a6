# F8 on the disk panel: marked files and an empty directory leave the host,
# a full directory and ".." cannot be removed and say so, No keeps everything;
# the player's copy of a file deleted on the disk stays, in a new run too,
# and brings the file back.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

mkdir -p "$E2E_WD/emptydir" "$E2E_WD/full"
echo inside > "$E2E_WD/full/inner.txt"
e2e_song "$E2E_WD/gone.mp3" 5000
e2e_song "$E2E_WD/gone2.mp3" 7000
e2e_song "$E2E_WD/keep.mp3" 9000
cp "$E2E_WD/gone.mp3" "$E2E_DIR/gone.orig"
# rows: .. emptydir full gone.mp3 gone2.mp3 keep.mp3

e2e_start --timing instant
e2e_wait "6 File(s) found"
# gone.mp3 goes to the player first.
jl_key Down Down Down; jl_wait_cursor "gone.mp3 -- 5000 B"
jl_key F5
e2e_wait "01: gone.mp3 -- 4 KB"

# Marked keep.mp3, answer No: nothing removed, marks cleared.
jl_key End Space; jl_wait_footer "1 File(s) found" "8 KB on    1 file(s)"
jl_key F8
jl_answer "Do you really want to delete this file ?" n
e2e_wait_gone "Do you really want to delete"
jl_wait_footer "" "6 File(s) found"
[ -f "$E2E_WD/keep.mp3" ] || e2e_fail "No removed keep.mp3"

# Two marked files, Yes.
jl_key Home Down Down Down; jl_wait_cursor "gone.mp3 -- 5000 B"
jl_key Space Space; jl_wait_footer "" "11 KB on    2 file(s)"
jl_key F8
jl_answer "Do you really want to delete those 2 files ?" y
jl_wait_footer "1 File(s) found" "4 File(s) found"
[ -e "$E2E_WD/gone.mp3" ] && e2e_fail "gone.mp3 is still on the disk"
[ -e "$E2E_WD/gone2.mp3" ] && e2e_fail "gone2.mp3 is still on the disk"
[ -f "$E2E_WD/keep.mp3" ] || e2e_fail "keep.mp3 was removed"
e2e_absent "gone.mp3 -- 5000 B"
e2e_absent "gone2.mp3"
e2e_wait "01: gone.mp3 -- 4 KB"

# The empty directory under the cursor, nothing marked.
jl_key Home Down; jl_wait_cursor "/emptydir -- [DIRECTORY]"
jl_key F8
jl_answer "Do you really want to delete this file ?" y
jl_wait_footer "" "3 File(s) found"
[ -e "$E2E_WD/emptydir" ] && e2e_fail "emptydir is still on the disk"
e2e_absent "/emptydir"

# A directory with a file in it stays, with its error. The cursor stayed in
# its place: on the row after the one deleted.
jl_wait_cursor "/full -- [DIRECTORY]"
jl_key F8
jl_answer "Do you really want to delete this file ?" y
jl_answer 'ERROR: Cannot remove "full" !!!' x
e2e_wait_gone "ERROR: Cannot remove"
jl_wait_footer "" "3 File(s) found"
[ -f "$E2E_WD/full/inner.txt" ] || e2e_fail "full/inner.txt was removed"

# ".." cannot be removed.
jl_key Home; jl_wait_cursor "/.. -- [DIRECTORY]"
jl_key F8
jl_answer "Do you really want to delete this file ?" y
jl_answer 'ERROR: Cannot remove ".." !!!' x
e2e_wait_gone "ERROR: Cannot remove"
jl_wait_line 8 "│01: gone.mp3 -- 4 KB                  │/.. -- [DIRECTORY]                     │"
jl_wait_footer "1 File(s) found" "3 File(s) found"
[ -d "$E2E_WD" ] && [ -f "$E2E_WD/keep.mp3" ] || e2e_fail "the working directory was harmed"
jl_quit

# A new run: the player still has gone.mp3; it comes back to the disk.
jl_restart --timing instant
jl_wait_footer "1 File(s) found" "3 File(s) found"
jl_key Tab; jl_wait_cursor "01: gone.mp3 -- 4 KB"
jl_key F5
jl_wait_footer "1 File(s) found" "4 File(s) found"
e2e_wait "gone.mp3 -- 5000 B"
jl_same "$E2E_DIR/gone.orig" "$E2E_WD/gone.mp3"
jl_quit
echo PASS
