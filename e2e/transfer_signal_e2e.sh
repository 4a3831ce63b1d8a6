# During a transfer (real timing): a terminal shrunk below 80x24 shows the
# notice at once and the picture again once it grows back; SIGTERM ends an
# upload batch at the next block, the cut file not stored, and after the
# terminal is restored one line names it, with status 128 + 15; SIGHUP ends a
# download the same way, its incomplete PC file removed; so does Ctrl-\ (SIGQUIT).
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

e2e_song "$E2E_WD/big.mp3" 655360  # 20 blocks
e2e_song "$E2E_WD/next.mp3" 1000

e2e_start --timing real
e2e_wait "3 File(s) found"
jl_key '*' F5
e2e_wait 'Copying "big.mp3"'

e2e_tmux resize-window -t app -x 60 -y 20
e2e_wait "Zuna needs an 80x24 terminal to show its whole frame (this" 2
e2e_tmux resize-window -t app -x 80 -y 25
e2e_wait_gone "Zuna needs an" 2
jl_wait_line 25 "└$(printf '─%.0s' $(seq 38))┴$(printf '─%.0s' $(seq 39))┘"
e2e_wait 'Copying "big.mp3"'

kill -TERM "$(e2e_pid)"
e2e_expect_status 143 10
e2e_wait 'zuna-emu: ended by a signal: "big.mp3" was left undone'

# Neither file reached the player; its directory is sound. Then big.mp3
# goes up whole, and a SIGHUP while it comes down into got/ leaves no part of it.
mkdir "$E2E_WD/got"
jl_restart --timing instant
e2e_wait "0 File(s) found"
jl_key Down Down; jl_wait_cursor "big.mp3 -- 655360 B"
jl_key F5
e2e_wait "01: big.mp3 -- 640 KB"
jl_quit
jl_restart --timing real
e2e_wait "01: big.mp3 -- 640 KB"
jl_key Down; jl_wait_cursor "/got -- [DIRECTORY]"
jl_key Enter; jl_wait_footer "1 File(s) found" "1 File(s) found"
jl_key Tab F5
e2e_wait 'Copying "big.mp3"'
kill -HUP "$(e2e_pid)"
e2e_expect_status 129 10
e2e_wait 'zuna-emu: ended by a signal: "big.mp3" was left undone'
[ -z "$(ls -A "$E2E_WD/got")" ] || e2e_fail "the cut download left: $(ls -A "$E2E_WD/got")"

# Ctrl-\ typed during an upload (SIGQUIT from the terminal) ends it the same
# way, with 128 + 3: the cut file is not stored and the directory is sound.
e2e_song "$E2E_WD/other.mp3" 655360
jl_restart --timing real
e2e_wait "01: big.mp3 -- 640 KB"
jl_key Down Down Down Down; jl_wait_cursor "other.mp3 -- 655360 B"
jl_key F5
e2e_wait 'Copying "other.mp3"'
e2e_keys 'C-\'
e2e_expect_status 131 10
e2e_wait 'zuna-emu: ended by a signal: "other.mp3" was left undone'
listed="$(cd "$E2E_WD" && "$ZUNA_BIN/zuna-emu" --image "$E2E_IMAGE" --timing instant ls -1)" ||
  e2e_fail "ls after Ctrl-\\"
[ "$listed" = "big.mp3" ] || e2e_fail "the player lists after Ctrl-\\: $listed"
echo PASS
