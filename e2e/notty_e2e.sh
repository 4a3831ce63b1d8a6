# Without a terminal, and with bad options, the programs refuse with one line
# on stderr and status 2; --help prints the usage with status 0.
source "$ZUNA_E2E_LIB"
cd "$E2E_WD"

check_refusal() {  # check_refusal WHAT COMMAND...
  local what="$1" status lines
  shift
  "$@" > "$E2E_DIR/out" 2> "$E2E_DIR/err" < /dev/null
  status=$?
  [ "$status" = 2 ] || e2e_fail "$what: status $status, expected 2"
  lines="$(wc -l < "$E2E_DIR/err")"
  [ "$lines" = 1 ] || e2e_fail "$what: $lines lines on stderr: $(cat "$E2E_DIR/err")"
  [ ! -s "$E2E_DIR/out" ] || e2e_fail "$what: wrote to stdout: $(cat "$E2E_DIR/out")"
}

check_refusal "zuna-emu, stdin not a terminal" "$ZUNA_BIN/zuna-emu" --image "$E2E_IMAGE"
grep -qx "zuna-emu: standard input and output must be a terminal" "$E2E_DIR/err" ||
  e2e_fail "unclear message: $(cat "$E2E_DIR/err")"
check_refusal "zuna, stdin not a terminal" "$ZUNA_BIN/zuna"
grep -qx "zuna: standard input and output must be a terminal" "$E2E_DIR/err" ||
  e2e_fail "unclear message: $(cat "$E2E_DIR/err")"
check_refusal "bad base" "$ZUNA_BIN/zuna-emu" --image "$E2E_IMAGE" --base 0x123
grep -q "0x123" "$E2E_DIR/err" || e2e_fail "unclear message: $(cat "$E2E_DIR/err")"
check_refusal "unknown option" "$ZUNA_BIN/zuna-emu" --colour

"$ZUNA_BIN/zuna-emu" --help > "$E2E_DIR/out" 2>&1 < /dev/null
status=$?
[ "$status" = 0 ] || e2e_fail "--help: status $status"
grep -q "^Usage: zuna-emu" "$E2E_DIR/out" || e2e_fail "--help: no usage: $(cat "$E2E_DIR/out")"
echo PASS
