# A user's shell starts the programs with standard descriptors closed
# (`ls >&-`, `put x 2>&-`, a caller that closed fd 0): what the program writes
# there goes nowhere, never into the player's image or port that took the
# free number. After each, the player lists its file and every block is sound;
# the screen, started with stderr closed, runs and quits as usual.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"
cd "$E2E_WD"

emu() { "$ZUNA_BIN/zuna-emu" --image "$E2E_IMAGE" --timing instant "$@"; }
sound() {  # sound WHAT: the player still holds a.mp3 whole, its directory sound
  local listed
  listed="$(emu ls -1 2> "$E2E_DIR/err" < /dev/null)" || e2e_fail "$1: ls: $(cat "$E2E_DIR/err")"
  [ "$listed" = "a.mp3" ] || e2e_fail "$1: the player lists [$listed]"
  emu check > /dev/null 2>&1 < /dev/null || e2e_fail "$1: check finds wrong blocks"
}

head -c 100000 /dev/urandom > a.mp3
emu put --as-is a.mp3 >&- 2> /dev/null < /dev/null || e2e_fail "put without stdout"
sound "put >&-"
emu ls >&- 2> /dev/null < /dev/null
sound "ls >&-"
emu rm nosuch.mp3 2>&- < /dev/null
sound "rm 2>&-"
emu get nosuch.mp3 >&- 2>&- < /dev/null
sound "get >&- 2>&-"
emu ls <&- > /dev/null 2>&1
sound "ls <&-"
emu check <&- >&- 2>&-
sound "check <&- >&- 2>&-"
# zuna itself over the ppdev stand-in: its port device file is opened the
# same way.
if [ -n "${ZUNA_FAKE_PPDEV_LIB:-}" ]; then
  e2e_fake_port 0 888 player
  zuna() {
    ZUNA_FAKE_PPDEV="$E2E_TREE" ZUNA_FAKE_PPDEV_IMAGE="$E2E_IMAGE" LD_PRELOAD="$ZUNA_FAKE_PPDEV_LIB" \
      "$ZUNA_BIN/zuna" --uhs "$@"
  }
  zuna ls >&- 2> /dev/null < /dev/null
  zuna rm nosuch.mp3 2>&- < /dev/null
  sound "zuna ls >&-, zuna rm 2>&-"
fi

e2e_start --timing instant 2>&-
e2e_wait "01: a.mp3 -- 97 KB"
jl_quit
sound "the screen 2>&-"
echo PASS
