# The resource limits' signals: past the file size limit (ulimit -f) a
# download's write fails and the copy says so, leaving no short file, the
# program going on; SIGXCPU (ulimit -t) ends the process, and the terminal is given back (the pane
# leaves the alternate screen).
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

e2e_song "$E2E_DIR/big.mp3" 100000
mkdir -p "$E2E_WD/up"
cp "$E2E_DIR/big.mp3" "$E2E_WD/up/big.mp3"
cd "$E2E_WD/up" || exit 1

# Put big.mp3 on the player, then leave.
E2E_WD="$E2E_WD/up" e2e_start --timing instant
e2e_wait "2 File(s) found"
jl_key Down F5
e2e_wait "01: big.mp3 -- 97 KB"
jl_quit
rm "$E2E_WD/up/big.mp3"

# Again, with a file size limit of 50 KB: the download fails with its box.
e2e_tmux kill-server 2>/dev/null
rm -f "$E2E_DIR/status"
e2e_tmux new-session -d -s app -x 80 -y 25 \
  "cd '$E2E_WD/up' && sleep 0.3; ulimit -f 50; TERM=tmux-256color '$ZUNA_BIN/zuna-emu' --image '$E2E_IMAGE' --timing instant; echo \$? > '$E2E_DIR/status'" \; \
  set-option -t app remain-on-exit on
e2e_wait "01: big.mp3 -- 97 KB"
jl_key Tab F5
e2e_wait "Error: error writing to file 'big.mp3'"
jl_key Enter
e2e_wait "1 File(s) found"
# The failed copy leaves nothing behind: no short big.mp3, no part file.
[ ! -e "$E2E_WD/up/big.mp3" ] || e2e_fail "a short big.mp3 was left by the failed download"
if ls "$E2E_WD/up" | grep -q zuna-part; then e2e_fail "the failed download's part file was left"; fi

# SIGXCPU ends it; the terminal comes back.
kill -XCPU "$(e2e_pid)"
e2e_expect_status $((128 + 24))
[ "$(e2e_tmux display-message -p -t app '#{alternate_on}')" = 0 ] ||
  e2e_fail "SIGXCPU left the terminal in the alternate screen"
e2e_absent "File(s) found"
echo PASS
