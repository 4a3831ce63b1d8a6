# Limits and odd names: names with "%" and with a character outside CP437 go
# to the player and back byte for byte; the player filled to 60 files from a
# directory of 60 (marked with '*'), the 61st refused; a directory of 1500
# entries lists every one of them, sorted, the last one reached with End.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

mkdir -p "$E2E_WD/names" "$E2E_WD/namesback" "$E2E_WD/sixty" "$E2E_WD/down" "$E2E_WD/huge"
e2e_song "$E2E_WD/names/100% pure.mp3" 40000
e2e_song "$E2E_WD/names/Beyoncé – Halo.mp3" 1500
for n in $(seq -w 1 60); do e2e_song "$E2E_WD/sixty/s$n.mp3" 700; done
echo "one too many" > "$E2E_WD/extra.mp3"
(cd "$E2E_WD/huge" && for n in $(seq -w 1 1500); do : > "e$n"; done)
# rows of wd: .. down huge names namesback sixty extra.mp3

e2e_start --timing instant
e2e_wait "7 File(s) found"

# Odd names: into "names", both up.
jl_key Down Down Down; jl_wait_cursor "/names -- [DIRECTORY]"
jl_key Enter; jl_wait_footer "0 File(s) found" "3 File(s) found"
e2e_wait "100% pure.mp3 -- 40000 B"
# The PC's name as the terminal shows it; the player keeps its CP437 form.
e2e_wait "Beyoncé – Halo.mp3 -- 1500 B"
jl_key '*'; jl_wait_footer "" "40 KB on    2 file(s)"
jl_key F5
jl_wait_footer "2 File(s) found" "3 File(s) found"
e2e_wait "01: 100% pure.mp3 -- 39 KB"
e2e_wait "02: Beyoncé ? Halo.mp3 -- 1 KB"
# ... and down into "namesback".
jl_key Enter; jl_wait_footer "" "7 File(s) found"
jl_wait_cursor "/names -- [DIRECTORY]"
jl_key Down; jl_wait_cursor "/namesback -- [DIRECTORY]"
jl_key Enter; jl_wait_footer "" "1 File(s) found"
jl_key Tab '*' F5
jl_wait_footer "2 File(s) found" "3 File(s) found"
e2e_wait "100% pure.mp3 -- 40000 B"
jl_same "$E2E_WD/names/100% pure.mp3" "$E2E_WD/namesback/100% pure.mp3"
back="$(ls "$E2E_WD/namesback" | grep -v '^100% pure.mp3$')"
[ "$(printf '%s\n' "$back" | wc -l)" = 1 ] || e2e_fail "namesback holds: $(ls "$E2E_WD/namesback")"
case "$back" in Beyonc*Halo.mp3) ;; *) e2e_fail "the second file came back as [$back]" ;; esac
jl_same "$E2E_WD/names/Beyoncé – Halo.mp3" "$E2E_WD/namesback/$back"

# Erase the player, then sixty files from "sixty".
jl_key F9
jl_answer "Initializing Rio will erase ALL data ! Are you" y
jl_wait_footer "0 File(s) found" ""
jl_key Tab; jl_wait_cursor "/.. -- [DIRECTORY]"
jl_key Enter; jl_wait_footer "" "7 File(s) found"
jl_key Home Down Down Down Down Down; jl_wait_cursor "/sixty -- [DIRECTORY]"
jl_key Enter; jl_wait_footer "" "61 File(s) found"
jl_key '*'; jl_wait_footer "" "41 KB on   60 file(s)"
jl_key F5
jl_wait_footer "60 File(s) found" "61 File(s) found" 60
e2e_wait "01: s01.mp3 -- 0 KB"
jl_key Tab End; jl_wait_cursor "60: s60.mp3 -- 0 KB"
jl_expect_line 8 "│46: s46.mp3 -- 0 KB                   │/.. -- [DIRECTORY]                     │"
# one block each, and block 0 for the directory
jl_line 5 | grep -qF "│ Used  Rio memory:   1952 KB" || e2e_fail "used memory with 60 files"

# The 61st: refused, nothing copied.
jl_key Tab Enter; jl_wait_footer "" "7 File(s) found"
jl_wait_cursor "/sixty -- [DIRECTORY]"
jl_key End; jl_wait_cursor "extra.mp3 -- 13 B"
jl_key F5
e2e_wait "time ! Try to delete some files or compress all"
jl_answer "Rio cannot handle more than 60 files at the same" x
e2e_wait_gone "Rio cannot handle"
jl_wait_footer "60 File(s) found" "7 File(s) found"
jl_quit

# A new run: still 60 files; the last one comes down intact.
jl_restart --timing instant
jl_wait_footer "60 File(s) found" "7 File(s) found"
e2e_absent "extra.mp3 -- 0 KB"
jl_key Down; jl_wait_cursor "/down -- [DIRECTORY]"
jl_key Enter; jl_wait_footer "" "1 File(s) found"
jl_key Tab End; jl_wait_cursor "60: s60.mp3 -- 0 KB"
jl_key F5
jl_wait_footer "" "2 File(s) found"
jl_same "$E2E_WD/sixty/s60.mp3" "$E2E_WD/down/s60.mp3"
[ "$(ls "$E2E_WD/down")" = "s60.mp3" ] || e2e_fail "down holds: $(ls "$E2E_WD/down")"

# 1500 entries: every one listed (".." and e0001 ... e1500), in order.
jl_key Tab Enter; jl_wait_cursor "/down -- [DIRECTORY]"
jl_key Down; jl_wait_cursor "/huge -- [DIRECTORY]"
jl_key Enter
jl_wait_footer "" "1501 File(s) found"
e2e_absent "too much files"
jl_expect_line 8 "│01: s01.mp3 -- 0 KB                   │/.. -- [DIRECTORY]                     │"
rows="$(jl_panel_right | sed -n '2,15p')"
[ "$rows" = "$(seq -f 'e%04g -- 0 B' 1 14)" ] || e2e_fail "first rows: $rows"
jl_key End; jl_wait_cursor "e1500 -- 0 B"
[ "$(jl_panel_right | sed -n 15p)" = "e1500 -- 0 B" ] || e2e_fail "the last row is not at the panel's bottom"
jl_quit
echo PASS
