# Filling the player on the screen: two album folders of tagged songs
# (encoded by lame) marked on the disk panel, the footer counting their
# songs; F2 on the device panel, the rule box, the plan's total line and
# its question; the songs reach the player in album order, and the device
# panel's music view shows each as "Artist - Title" from the tags the
# player's record kept; then a fill that replaces the player's songs, with
# the one folder under the cursor, deletes the other album's.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

command -v ffmpeg >/dev/null && command -v lame >/dev/null || { echo "needs ffmpeg and lame"; exit 77; }
mkdir -p "$E2E_WD/alpha" "$E2E_WD/beta"
song() { # FOLDER FILE SECONDS ARTIST TITLE TRACK
  ffmpeg -nostdin -y -loglevel error -f lavfi -i "sine=frequency=440:duration=$3" \
    -ac 2 -ar 44100 "$E2E_DIR/t.wav" || e2e_fail "ffmpeg"
  lame --silent -b 128 --ta "$4" --tt "$5" --tn "$6" "$E2E_DIR/t.wav" "$E2E_WD/$1/$2" ||
    e2e_fail "lame"
}
# Track numbers put "02 Dusk" after "01 Dawn" though the names sort the other way.
song alpha "b.mp3" 3 Ann Dusk 2
song alpha "a.mp3" 2 Ann Dawn 1
song beta "01 Low.mp3" 2 Bo Low 1
song beta "02 High.mp3" 2 Bo High 2

e2e_start --timing instant
e2e_wait "/alpha -- [DIRECTORY]"
jl_key Down; jl_wait_cursor "/alpha -- [DIRECTORY]"
jl_key Space Space
e2e_wait "4 song(s), 2 folder(s)"
jl_key Tab F2
jl_answer "Fill Rio from 2 folders:" 1
e2e_wait "total 4 songs, 0:09"
e2e_wait "nothing left out"
jl_answer "Send the 4 songs ?" y
e2e_wait "04: 02 High.mp3" 30
jl_key F4
e2e_wait "01: Ann - Dawn  0:02  128k"
e2e_wait "02: Ann - Dusk  0:03  128k"
e2e_wait "03: Bo - Low  0:02  128k"
e2e_wait "04: Bo - High  0:02  128k"
# Replaced from beta alone (under the disk panel's cursor): its songs the
# player holds stay, alpha's two are deleted, nothing is sent.
jl_key F4
e2e_wait "04: 02 High.mp3"
jl_key F2
jl_answer 'Fill Rio from "beta":' 5
jl_answer "every file the fill does not keep is deleted" 1
e2e_wait "total 2 songs, 0:04"
jl_answer "Delete 2 files on Rio ?" y
e2e_wait "02: 02 High.mp3" 30
e2e_wait "2 File(s) found"
jl_quit
echo "ok"
