# zuna's commands over the ppdev stand-in, without a terminal: no access to
# the port gives the system's reason and status 3; on a player, put, ls -1 and
# get (on --base, without detection) round-trip a file.
source "$ZUNA_E2E_LIB"
[ -n "${ZUNA_FAKE_PPDEV_LIB:-}" ] || { echo "SKIP: no ppdev stand-in"; exit 0; }

zuna() {
  ZUNA_FAKE_PPDEV="$E2E_TREE" ZUNA_FAKE_PPDEV_IMAGE="$E2E_IMAGE" LD_PRELOAD="$ZUNA_FAKE_PPDEV_LIB" \
    "$ZUNA_BIN/zuna" "$@" < /dev/null > "$E2E_DIR/out" 2> "$E2E_DIR/err"
}
expect() {  # expect STATUS WHAT
  [ "$status" = "$1" ] || { cat "$E2E_DIR/err" >&2; e2e_fail "$2: status $status, expected $1"; }
}

cd "$E2E_WD"
e2e_fake_port 0 888 eacces
zuna ls; status=$?
expect 3 "no permission"
grep -qx "zuna: cannot access LPT port 0x378: /dev/parport0: Permission denied" "$E2E_DIR/err" ||
  e2e_fail "reason: $(cat "$E2E_DIR/err")"

e2e_fake_port 0 888 player
head -c 100000 /dev/urandom > song.mp3
zuna --uhs put --as-is song.mp3; status=$?  # test bytes, not a stream
expect 0 "put"
zuna ls -1; status=$?
expect 0 "ls"
[ "$(cat "$E2E_DIR/out")" = song.mp3 ] || e2e_fail "ls -1: $(cat "$E2E_DIR/out")"
mkdir back
zuna --base 0x378 --uhs get song.mp3 -C back; status=$?
expect 0 "get"
cmp -s song.mp3 back/song.mp3 || e2e_fail "the file came back changed"
echo PASS
