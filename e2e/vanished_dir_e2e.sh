# The directory the disk panel shows is removed behind the program's back
# (another shell, a stick pulled out). F7 must still leave a way out: the
# panel shows the nearest directory that still exists (or at least a ".."
# row), and the user can go on browsing and copying.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

mkdir -p "$E2E_WD/sub" "$E2E_WD/other"
echo "inside" > "$E2E_WD/sub/in.mp3"
e2e_song "$E2E_WD/top.mp3" 700
# rows of wd: .. other sub top.mp3

e2e_start --timing instant
e2e_wait "4 File(s) found"
jl_key Down Down; jl_wait_cursor "/sub -- [DIRECTORY]"
jl_key Enter; jl_wait_footer "" "2 File(s) found"
rm -rf "$E2E_WD/sub"
jl_key F7
e2e_wait_gone "Reading on Rio..."
jl_wait_footer "0 File(s) found" "" 
sleep 0.3
right="$(jl_footer_right)"
[ "$right" = "0 File(s) found" ] &&
  e2e_fail "the panel of the removed directory is empty, with no way out"
# Whichever way out is offered, the working directory is reached again.
if jl_panel_right | grep -qF "top.mp3 -- 700 B"; then :; else
  jl_key Home; jl_wait_cursor "/.. -- [DIRECTORY]"
  jl_key Enter
fi
e2e_wait "top.mp3 -- 700 B"
e2e_wait "/other -- [DIRECTORY]"
jl_key End; jl_wait_cursor "top.mp3 -- 700 B"
jl_key F5
e2e_wait "01: top.mp3 -- 0 KB"
jl_quit
echo PASS
