# The main screen over a directory of music files: the frame, the figures and
# the alternating title; cursor keys, marks and their footer sum, directories
# entered and left (the cursor back on the directory just left), both panels
# in focus in turn, the help screen; a file sent to the player is still there
# in the next run.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

mkdir -p "$E2E_WD/alpha" "$E2E_WD/beta" "$E2E_WD/gamma/inner"
printf 'deep' > "$E2E_WD/gamma/deep.mp3"
for n in $(seq -w 1 20); do
  e2e_song "$E2E_WD/track$n.mp3" $((10#$n * 1024))
done
# rows: .. alpha beta gamma track01..track20 = 24

e2e_start --timing instant
e2e_wait "24 File(s) found"

# The frame and the figures of an empty player.
bar38=$(printf '─%.0s' $(seq 38)); bar39=$(printf '─%.0s' $(seq 39))
jl_expect_line 1 "┌${bar38}─${bar39}┐"
jl_expect_line 3 "├${bar38}┬${bar39}┤"
jl_expect_line 7 "$(jl_where_row "0x378 normal" "$E2E_WD")"
jl_expect_line 23 "├${bar38}┼${bar39}┤"
jl_expect_line 25 "└${bar38}┴${bar39}┘"
jl_line 4 | grep -qF "│ Total Rio memory:  32768 KB          │ Total drive space: " || e2e_fail "row 4"
jl_line 5 | grep -qF "│ Used  Rio memory:      0 KB          │ Used  drive space: " || e2e_fail "row 5"
jl_line 6 | grep -qF "│ Free  Rio memory:  32768 KB          │ Free  drive space: " || e2e_fail "row 6"
jl_expect_line 24 "│      0 File(s) found                 │     24 File(s) found                  │"
jl_expect_line 8 "│                                      │/.. -- [DIRECTORY]                     │"
jl_expect_line 12 "│                                      │track01.mp3 -- 1024 B                  │"

# The title alternates, centred on row 2.
t1="│              ZUNA v0.1 - the file manager for your Rio PMP300                │"
t2="│                    -- Just press F1 for commands list --                     │"
jl_wait_line 2 "$t2" 10
jl_wait_line 2 "$t1" 10
jl_wait_line 2 "$t2" 10

# Cursor keys on the disk panel (focused at start).
jl_wait_cursor "/.. -- [DIRECTORY]"
jl_key Down;  jl_wait_cursor "/alpha -- [DIRECTORY]"
jl_key Up Up; jl_wait_cursor "/.. -- [DIRECTORY]"
jl_key End;   jl_wait_cursor "track20.mp3 -- 20480 B"
jl_expect_line 8 "│                                      │track06.mp3 -- 6144 B                  │"
jl_key Down;  jl_wait_cursor "track20.mp3 -- 20480 B"
jl_key Home;  jl_wait_cursor "/.. -- [DIRECTORY]"
jl_expect_line 8 "│                                      │/.. -- [DIRECTORY]                     │"
jl_key NPage; jl_wait_cursor "track12.mp3 -- 12288 B"
jl_expect_line 8 "│                                      │/alpha -- [DIRECTORY]                  │"
jl_key NPage; jl_wait_cursor "track20.mp3 -- 20480 B"
jl_key PPage; jl_wait_cursor "track05.mp3 -- 5120 B"
jl_expect_line 8 "│                                      │track05.mp3 -- 5120 B                  │"
jl_key PPage; jl_wait_cursor "/.. -- [DIRECTORY]"

# Marks: a directory is never marked, Space moves down; the footer sums.
jl_key Space;  jl_wait_cursor "/alpha -- [DIRECTORY]"
jl_wait_footer "0 File(s) found" "24 File(s) found"
jl_key Down Down Down; jl_wait_cursor "track01.mp3 -- 1024 B"
jl_key Space; jl_wait_cursor "track02.mp3 -- 2048 B"
jl_key Space; jl_wait_cursor "track03.mp3 -- 3072 B"
jl_wait_footer "0 File(s) found" "3 KB on    2 file(s)"
jl_key IC;    jl_wait_footer "" "6 KB on    3 file(s)"
jl_key '*';   jl_wait_footer "" "204 KB on   17 file(s)"
jl_key '*';   jl_wait_footer "" "6 KB on    3 file(s)"
jl_key '/';   jl_wait_footer "" "24 File(s) found"
jl_key End Space; jl_wait_footer "" "20 KB on    1 file(s)"
jl_wait_cursor "track20.mp3 -- 20480 B"
jl_key Space; jl_wait_footer "" "24 File(s) found"

# Into gamma and back: the cursor comes back on gamma, and Enter on it goes
# in again.
jl_key Home Down Down Down; jl_wait_cursor "/gamma -- [DIRECTORY]"
jl_key Enter
jl_wait_footer "" "3 File(s) found"
jl_expect_line 8 "│                                      │/.. -- [DIRECTORY]                     │"
jl_expect_line 9 "│                                      │/inner -- [DIRECTORY]                  │"
jl_expect_line 10 "│                                      │deep.mp3 -- 4 B                        │"
jl_key Down; jl_wait_cursor "/inner -- [DIRECTORY]"
jl_key Enter; jl_wait_footer "" "1 File(s) found"
jl_key Enter; jl_wait_footer "" "3 File(s) found"
jl_wait_cursor "/inner -- [DIRECTORY]"
jl_key Up Enter; jl_wait_footer "" "24 File(s) found"
jl_wait_cursor "/gamma -- [DIRECTORY]"
jl_key Enter; jl_wait_footer "" "3 File(s) found"
jl_wait_cursor "/.. -- [DIRECTORY]"
jl_key Enter; jl_wait_footer "" "24 File(s) found"
jl_wait_cursor "/gamma -- [DIRECTORY]"
# Enter on a file row does nothing.
jl_key Down; jl_wait_cursor "track01.mp3 -- 1024 B"
jl_key Enter; sleep 0.3
jl_wait_cursor "track01.mp3 -- 1024 B"
jl_wait_footer "" "24 File(s) found"

# track01 goes to the player (the cursor file, nothing marked).
jl_key F5
jl_wait_line 8 "│01: track01.mp3 -- 1 KB               │/.. -- [DIRECTORY]                     │"
jl_wait_footer "1 File(s) found" "24 File(s) found"
# one block for the file, one for the directory
jl_line 5 | grep -qF "│ Used  Rio memory:     64 KB" || e2e_fail "used memory after one block"

# The copy left the disk cursor on its file. Tab gives the focus to the
# device panel and back; each keeps its cursor.
jl_wait_cursor "track01.mp3 -- 1024 B"
jl_key Home Down Down; jl_wait_cursor "/beta -- [DIRECTORY]"
jl_key Tab;   jl_wait_cursor "01: track01.mp3 -- 1 KB"
jl_key Down;  jl_wait_cursor "01: track01.mp3 -- 1 KB"
jl_key Right; jl_wait_cursor "/beta -- [DIRECTORY]"
jl_key Left;  jl_wait_cursor "01: track01.mp3 -- 1 KB"
jl_key Tab;   jl_wait_cursor "/beta -- [DIRECTORY]"
jl_key Enter; jl_wait_footer "" "1 File(s) found"
jl_key Enter; jl_wait_cursor "/beta -- [DIRECTORY]"

# The help screen, and any key returns with the state kept.
jl_key F1
e2e_wait "Help for RIO side:"
jl_expect_line 2 "│  Help for RIO side:                  │  Help for DISK side:                  │"
jl_expect_line 8 "│ F5: Copy selection TO disk.          │ F5: Copy TO Rio, folders, playlists.  │"
jl_expect_line 12 "│ F9: Initialize Rio [Erase ALL !]     │ F9: *                                 │"
sleep 0.3
e2e_screen | grep -qF "Help for RIO side:" || e2e_fail "the help screen went by itself"
jl_key x
e2e_wait_gone "Help for RIO side:"
jl_wait_cursor "/beta -- [DIRECTORY]"
jl_wait_footer "1 File(s) found" "24 File(s) found"

jl_quit

# The player kept the file: a new run lists it.
jl_restart --timing instant
jl_wait_line 8 "│01: track01.mp3 -- 1 KB               │/.. -- [DIRECTORY]                     │"
jl_wait_footer "1 File(s) found" "24 File(s) found"
jl_quit
[ -f "$E2E_WD/track01.mp3" ] || e2e_fail "track01.mp3 left the disk"
echo PASS
