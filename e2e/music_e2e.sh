# A song with a cover picture and tags, made by LAME here, goes up with F5:
# the player holds its audio frames alone. Read back with get, the stored
# file is the PC file's audio (the bytes between the ID3v2 and ID3v1 tags),
# begins with an MPEG frame header as `file` reads it, and `ls -l` shows the
# figures and the tags the player's record kept of it. The PC file is unchanged.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"
command -v lame >/dev/null || e2e_fail "lame (a test package) is missing"

cd "$E2E_DIR"
head -c 529200 /dev/urandom > raw.pcm  # 3 s of 16-bit stereo noise at 44.1 kHz
{ printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00'; head -c 150000 /dev/urandom; } > cover.jpg
lame --quiet -r -s 44.1 -b 128 --tt Intro --ta Ann --ti cover.jpg --add-id3v2 raw.pcm \
  "$E2E_WD/song.mp3" 2>/dev/null || e2e_fail "lame made no song"
cp "$E2E_WD/song.mp3" pc.mp3
pc_size=$(stat -c %s pc.mp3)
# Where the audio lies, by the tags' own size fields: ID3v2's synchsafe size
# after its 10-byte header, and the 128-byte ID3v1 tag at the end.
read -r s0 s1 s2 s3 < <(od -An -tu1 -j6 -N4 pc.mp3)
start=$((10 + (s0 << 21 | s1 << 14 | s2 << 7 | s3)))
[ "$(tail -c 128 pc.mp3 | head -c 3)" = TAG ] || e2e_fail "no ID3v1 tag from lame"
audio=$((pc_size - 128 - start))

e2e_start --timing instant
e2e_wait "song.mp3 -- $pc_size B"
jl_key Down; jl_wait_cursor "song.mp3 -- $pc_size B"
jl_key F5
e2e_wait "01: song.mp3 -- $((audio / 1024)) KB"
jl_quit

mkdir -p "$E2E_WD/back"
(cd "$E2E_WD/back" && "$ZUNA_BIN/zuna-emu" --image "$E2E_IMAGE" --timing instant --quiet get song.mp3) ||
  e2e_fail "get song.mp3"
[ "$(stat -c %s "$E2E_WD/back/song.mp3")" = "$audio" ] || e2e_fail "the player's copy is not the audio alone"
tail -c +$((start + 1)) pc.mp3 | head -c "$audio" | cmp -s - "$E2E_WD/back/song.mp3" ||
  e2e_fail "the player's copy differs from the PC file's audio"
cmp -s pc.mp3 "$E2E_WD/song.mp3" || e2e_fail "the PC file changed"
file -b "$E2E_WD/back/song.mp3" | grep -q "MPEG ADTS, layer III, v1, 128 kbps, 44.1 kHz" ||
  e2e_fail "file reads no frame header first: $(file -b "$E2E_WD/back/song.mp3")"
[ "$(od -An -tx1 -N2 "$E2E_WD/back/song.mp3" | tr -d ' ')" = fffb ] || e2e_fail "no frame sync first"
ls_l() { (cd "$E2E_WD" && "$ZUNA_BIN/zuna-emu" --image "$E2E_IMAGE" --timing instant --quiet ls -l); }
ls_l | grep -Eq "^ 1 +$audio +[0-9]+ +0:03  128k song.mp3"$'\t'"Ann - Intro$" || e2e_fail "ls -l: $(ls_l)"
echo ok
