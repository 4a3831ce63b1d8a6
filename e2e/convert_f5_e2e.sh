# F5 of a folder of FLAC files (made by the reference encoder) on the screen:
# the batch's one question says how many, at which rate, how much and that it
# fits; the progress window then goes through the files, the converted
# names reach the player, and each plays: an MPEG-1 Layer III stream at 128
# kbit/s as file(1) reads it.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

command -v ffmpeg >/dev/null && command -v flac >/dev/null || { echo "needs ffmpeg and flac"; exit 77; }
mkdir -p "$E2E_WD/album" "$E2E_WD/back"
for n in 1 2 3; do
  ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=$((220 * n)):duration=8" \
    -ac 2 -ar 44100 "$E2E_DIR/t$n.wav" || e2e_fail "ffmpeg"
  flac -s -f -o "$E2E_WD/album/0$n song.flac" "$E2E_DIR/t$n.wav" || e2e_fail "flac"
done

e2e_start --timing real --uhs
e2e_wait "/album -- [DIRECTORY]"
jl_key Down; jl_wait_cursor "/album -- [DIRECTORY]"
jl_key Enter; e2e_wait "01 song.flac"
jl_key '*'
jl_key F5
e2e_wait "Convert 3 files to MP3 at 128 kbit/s?"
e2e_wait "fits"
e2e_wait "[2] At 256 kbit/s, the most that fits"
jl_key 1
e2e_wait 'Copying "01 song.mp3"...' 20
e2e_wait "03: 03 song.mp3" 60
jl_wait_footer "3 File(s) found" "4 File(s) found"
jl_quit

# Back to the PC: each is an MPEG-1 Layer III stream at 128 kbit/s.
"$ZUNA_BIN/zuna-emu" --image "$E2E_IMAGE" --timing instant get --all -C "$E2E_WD/back" ||
  e2e_fail "get --all"
for n in 1 2 3; do
  f="$E2E_WD/back/0$n song.mp3"
  file -b "$f" | grep -q "MPEG ADTS, layer III, v1, 128 kbps, 44.1 kHz" ||
    e2e_fail "0$n song.mp3 reads as: $(file -b "$f")"
done
echo "ok"
