# Two marked files go to the player with the progress window moving block by
# block; from the device panel they come back into another directory, byte
# for byte. Then on the player: a two-file delete answered No, a one-file
# delete answered Yes, initialisation, each checked in a new run on the same
# image; the drive list and Esc.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

mkdir -p "$E2E_WD/back"
e2e_song "$E2E_WD/big.mp3" 100001     # 4 blocks
e2e_song "$E2E_WD/small.mp3" 3000     # 1 block

e2e_start --timing real
e2e_wait "4 File(s) found"
jl_key Down Down; jl_wait_cursor "big.mp3 -- 100001 B"
jl_key Space Space
jl_wait_footer "0 File(s) found" "100 KB on    2 file(s)"

# F5: sample the progress window until the panels are read again.
e2e_keys F5
e2e_wait 'Copying "big.mp3"...'
counters=""; seen_small=0
for ((i = 0; i < 400; i++)); do
  s="$(jl_screen)"
  grep -qF 'Copying "small.mp3"...' <<<"$s" && seen_small=1
  if grep -qF "Current file:" <<<"$s" && ! grep -qF "Reading on Rio..." <<<"$s"; then
    for t in "All selected files:" "Time statistics:" "Left: "; do
      grep -qF "$t" <<<"$s" || e2e_fail "the progress window lacks: $t"
    done
    c="$(grep -A1 -F "Current file:" <<<"$s" | sed -n 2p | grep -o '[0-9]*/ *[0-9]*')"
    [ -n "$c" ] && counters="$counters$c"$'\n'
  fi
  grep -qF "02: small.mp3" <<<"$s" && break
  sleep 0.05
done
big_counters="$(grep -c '/ *4$' <<<"$(sort -u <<<"$counters")")"
[ "$big_counters" -ge 2 ] ||
  e2e_fail "the block counter of big.mp3 did not move: $(sort -u <<<"$counters" | tr '\n' ' ')"
grep -q '^4/ *4$' <<<"$counters" && e2e_fail "the window showed 4/4 for the current file"
[ "$seen_small" = 1 ] || e2e_fail 'never saw Copying "small.mp3"...'
e2e_wait "02: small.mp3 -- 2 KB"
e2e_wait "01: big.mp3 -- 97 KB"
jl_wait_footer "2 File(s) found" "4 File(s) found"
# 4 + 1 blocks, and block 0 for the directory
jl_line 5 | grep -qF "│ Used  Rio memory:    192 KB" || e2e_fail "used memory"
jl_line 6 | grep -qF "│ Free  Rio memory:  32576 KB" || e2e_fail "free memory"
jl_quit

# A new run (instant timing) on the same image: both files are there; into
# "back", then from the device panel both come down.
jl_restart --timing instant
e2e_wait "02: small.mp3 -- 2 KB"
jl_wait_footer "2 File(s) found" "4 File(s) found"
jl_key Down; jl_wait_cursor "/back -- [DIRECTORY]"
jl_key Enter; jl_wait_footer "" "1 File(s) found"
jl_key Tab; jl_wait_cursor "01: big.mp3 -- 97 KB"
jl_key Space; jl_wait_cursor "02: small.mp3 -- 2 KB"
jl_key Space; jl_wait_cursor "02: small.mp3 -- 2 KB"
jl_key F5
e2e_wait "big.mp3 -- 100001 B"
e2e_wait "small.mp3 -- 3000 B"
jl_wait_footer "2 File(s) found" "3 File(s) found"
jl_same "$E2E_WD/big.mp3" "$E2E_WD/back/big.mp3"
jl_same "$E2E_WD/small.mp3" "$E2E_WD/back/small.mp3"

# After the copy the cursors are on the first rows, focus still on the device.
jl_wait_cursor "01: big.mp3 -- 97 KB"
# Two marked, No: nothing deleted, marks gone.
jl_key '*'
jl_key F8
jl_answer "Do you really want to delete those 2 files ?" n
e2e_wait_gone "Do you really want to delete"
jl_wait_footer "2 File(s) found" ""
# Nothing marked, cursor file, Yes.
jl_key F8
jl_answer "Do you really want to delete this file ?" y
e2e_wait_gone "Do you really want to delete"
jl_wait_line 8 "│01: small.mp3 -- 2 KB                 │/.. -- [DIRECTORY]                     │"
jl_wait_footer "1 File(s) found" "3 File(s) found"
e2e_absent "big.mp3 -- 97 KB"
jl_quit
[ -f "$E2E_WD/back/big.mp3" ] || e2e_fail "the delete on the player removed the disk copy"

jl_restart --timing instant
jl_wait_line 8 "│01: small.mp3 -- 2 KB                 │/.. -- [DIRECTORY]                     │"
jl_wait_footer "1 File(s) found" "4 File(s) found"
e2e_absent "big.mp3 -- 97 KB"
# F9 does nothing on the disk panel; on the device panel it asks.
jl_key F9; sleep 0.3
e2e_absent "Initializing Rio"
jl_key Tab; jl_wait_cursor "01: small.mp3 -- 2 KB"
jl_key F9
jl_answer "Initializing Rio will erase ALL data ! Are you" n
e2e_wait_gone "Initializing Rio"
jl_wait_footer "1 File(s) found" ""
jl_key F9
jl_answer "Initializing Rio will erase ALL data ! Are you" y
jl_wait_footer "0 File(s) found" "4 File(s) found"
jl_line 6 | grep -qF "│ Free  Rio memory:  32768 KB" || e2e_fail "free memory after F9"
jl_line 5 | grep -qF "│ Used  Rio memory:      0 KB" || e2e_fail "used memory after F9"
jl_quit

jl_restart --timing instant
jl_wait_footer "0 File(s) found" "4 File(s) found"
jl_line 6 | grep -qF "│ Free  Rio memory:  32768 KB" || e2e_fail "free memory in the new run"
# F2 on the disk panel: the drive list; Esc leaves it all as it was.
jl_key F2
e2e_wait "Drives: C:"
jl_key Escape
e2e_wait_gone "Drives: C:"
jl_wait_footer "0 File(s) found" "4 File(s) found"
jl_wait_cursor "/.. -- [DIRECTORY]"
jl_key Down; jl_wait_cursor "/back -- [DIRECTORY]"
jl_quit
jl_same "$E2E_WD/small.mp3" "$E2E_WD/back/small.mp3"
echo PASS
