# A directory store cut by the power leaves the player's directory damaged
# and its copy kept on the PC. The next start offers it; Yes stores it again,
# and the file whose store was cut is on the player and reads back whole.
# Then, with no copy kept, the same cut is mended by looking for the files.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

mkdir -p "$E2E_WD/back"
head -c 70000 /dev/urandom > "$E2E_WD/two.mp3"     # 3 blocks
head -c 30000 /dev/urandom > "$E2E_WD/three.mp3"   # 1 block
emu() { (cd "$E2E_WD" && "$ZUNA_BIN/zuna-emu" --image "$E2E_IMAGE" --timing instant --quiet "$@"); }

emu put --as-is two.mp3 || e2e_fail "put two.mp3"  # test bytes, not a stream
# three.mp3's block takes erases and programs 1-68, its directory store 69-136.
emu --fault cut:100 put --as-is three.mp3 2>/dev/null && e2e_fail "the cut put succeeded"
ls "$E2E_STATE"/zuna/directory-* >/dev/null 2>&1 || e2e_fail "no copy kept after the cut"

e2e_start --timing instant
jl_answer "Rio directory was not stored" Enter
e2e_wait "02: three.mp3"
jl_quit
ls "$E2E_STATE"/zuna/directory-* >/dev/null 2>&1 && e2e_fail "the copy is still kept after the restore"
(cd "$E2E_WD/back" && "$ZUNA_BIN/zuna-emu" --image "$E2E_IMAGE" --timing instant --quiet get three.mp3) ||
  e2e_fail "get three.mp3"
cmp -s "$E2E_WD/three.mp3" "$E2E_WD/back/three.mp3" || e2e_fail "three.mp3 differs after the restore"

# Cut again, copy gone: the salvage finds both files.
emu --fault cut:100 put --as-is --replace three.mp3 2>/dev/null
rm -f "$E2E_STATE"/zuna/directory-*
jl_restart --timing instant
jl_answer "Rio directory is damaged." Enter
jl_answer "Store a new directory" Enter 60
e2e_wait "RECOVERED-03.mp3"
echo PASS
