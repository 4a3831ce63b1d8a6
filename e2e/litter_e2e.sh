# A journey leaves nothing behind: its folder and its tmux server's socket are
# made under TMPDIR, and both go when it ends, with what the program writes as
# it ends on the hang-up (its names cache).
source "$ZUNA_E2E_LIB"
own="$E2E_DIR/tmp"
mkdir "$own"
TMPDIR="$own" bash -c '
  source "$ZUNA_E2E_LIB"
  case "$E2E_DIR" in "$TMPDIR"/*) ;; *) e2e_fail "the folder $E2E_DIR is not under TMPDIR" ;; esac
  e2e_start --timing instant
  e2e_wait "File(s) found"
  [ -n "$(find "$TMPDIR" -type s)" ] || e2e_fail "the tmux socket is not under TMPDIR"
' || e2e_fail "the journey inside failed"
left="$(find "$own" -mindepth 1)"
[ -z "$left" ] || e2e_fail "left behind: $left"
