# Keys typed while a batch is being copied are dropped; they must not close
# the error box of a later file of the same batch before it is seen. Two
# marked files, the second removed behind the program's back; Down is
# pressed during the first (long) upload: the error about the second file
# must still stay on the screen until a key is pressed after it.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

e2e_song "$E2E_WD/a1.mp3" 600000    # 19 blocks
echo short > "$E2E_WD/b2.mp3"
# rows: .. a1.mp3 b2.mp3

e2e_start --timing real
e2e_wait "3 File(s) found"
jl_key Down Space Space
jl_wait_footer "0 File(s) found" "585 KB on    2 file(s)"
rm "$E2E_WD/b2.mp3"
jl_key F5
e2e_wait 'Copying "a1.mp3"...'
sleep 0.5
e2e_keys Down
e2e_wait "Error: unable to open" 30
sleep 1
e2e_wait "Error: unable to open" 2
e2e_absent "Reading on Rio..."
jl_key Enter
jl_wait_footer "1 File(s) found" "2 File(s) found" 20
e2e_wait "01: a1.mp3 -- 585 KB"
jl_quit
echo PASS
