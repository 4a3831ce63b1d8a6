# sync of a mixed folder twice, on the command line: FLAC, an Opus and an
# M4A made by ffmpeg, a 320 kbit/s MP3 made by lame and an MP3 that plays.
# The dry run says what converts and at which rate; the sync converts and
# sends; the second sync finds every file on the player, converts nothing
# (the cache holds them) and sends nothing.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

for p in ffmpeg lame; do command -v $p >/dev/null || { echo "needs $p"; exit 77; }; done
m="$E2E_WD/mixed"
mkdir -p "$m"
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=440:duration=4" -ac 2 "$m/a.flac"
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=330:duration=3" -ac 2 -c:a libopus "$m/b.opus"
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=550:duration=3" -ac 2 -c:a aac "$m/c.m4a"
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=660:duration=3" -ac 2 "$E2E_DIR/d.wav"
lame --silent -b 320 "$E2E_DIR/d.wav" "$m/d.mp3"
lame --silent -b 128 "$E2E_DIR/d.wav" "$m/e.mp3"

emu() { "$ZUNA_BIN/zuna-emu" --image "$E2E_IMAGE" --timing instant "$@"; }
out="$(emu sync --dry-run "$m")" || e2e_fail "dry run: $out"
for f in "a.mp3 (converted from a.flac at 128 kbit/s)" "b.mp3 (converted from b.opus at 128 kbit/s)" \
  "c.mp3 (converted from c.m4a at 128 kbit/s)" "d.mp3 (converted from d.mp3 at 128 kbit/s)" "e.mp3"; do
  grep -qxF "upload $f" <<<"$out" || e2e_fail "the dry run lacks 'upload $f': $out"
done
[ -z "$(emu ls -1)" ] || e2e_fail "the dry run changed the player"

out="$(emu sync "$m")" || e2e_fail "sync: $out"
grep -qF "0 kept, 0 deleted, 5 uploaded" <<<"$out" || e2e_fail "first sync: $out"
[ "$(emu ls -1 | tr '\n' ' ')" = "a.mp3 b.mp3 c.mp3 d.mp3 e.mp3 " ] || e2e_fail "names: $(emu ls -1)"
entries=$(ls "$E2E_CACHE/zuna" | grep -c "\.mp3$")
[ "$entries" = 4 ] || e2e_fail "the cache holds $entries files, not 4"

out="$(emu sync "$m")" || e2e_fail "second sync: $out"
grep -qF "5 kept, 0 deleted, 0 uploaded: 0 blocks sent, 0 directory stores" <<<"$out" ||
  e2e_fail "second sync: $out"
[ "$(ls "$E2E_CACHE/zuna" | grep -c "\.mp3$")" = 4 ] || e2e_fail "the second sync made cache files"
echo "ok"
