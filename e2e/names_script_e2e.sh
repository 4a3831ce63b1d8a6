# Names in the terminal's own script (the journeys run in a UTF-8 locale):
# folders and files in Japanese, Greek, Cyrillic and with accents are shown
# as the PC names them, sorted where "ls" puts them, a name too long for its
# panel cut between two wide characters, never inside one; in the music view
# a song's UTF-8 tags show as they are. What goes to the player keeps its
# CP437 form.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

frames="$E2E_DIR/frames"
jl_silent_frames "$frames"
# An ID3v2.4 text frame in UTF-8 (encoding 3), shorter than 128 bytes.
text_frame() {
  local n
  n=$(($(printf '%s' "$2" | wc -c) + 1))
  printf '%s\x00\x00\x00'"\\x$(printf %02x "$n")"'\x00\x00\x03%s' "$1" "$2"
}

jp="日本 - 夏の歌"
mkdir -p "$E2E_WD/$jp" "$E2E_WD/Ωmega"
body="$E2E_DIR/body"
{ text_frame TPE1 "宇多田ヒカル"; text_frame TIT2 "初恋"; } > "$body"
size=$(stat -c %s "$body")
{ printf 'ID3\x04\x00\x00\x00\x00\x00'"\\x$(printf %02x "$size")"; cat "$body" "$frames"; } \
  > "$E2E_WD/$jp/01.mp3"
long="長い名前の歌長い名前の歌長い名前の歌長い名前"  # 20 wide characters
for f in "Zebra.mp3" "été.mp3" "Пушкин.mp3" "$long.mp3"; do cp "$frames" "$E2E_WD/$f"; done

e2e_start --timing instant
e2e_wait "7 File(s) found"
# A row of the disk panel: 38 blank cells on the left, TEXT in the 39 on
# the right (TEXT's own width given as CELLS).
right() { printf '│%38s│%s%*s│' '' "$1" $((39 - $2)) ''; }
jl_expect_line 8 "$(right "/.. -- [DIRECTORY]" 18)"
jl_expect_line 9 "$(right "/Ωmega -- [DIRECTORY]" 21)"
jl_expect_line 10 "$(right "/$jp -- [DIRECTORY]" 29)"
jl_expect_line 11 "$(right "Zebra.mp3 -- 15846 B" 20)"
jl_expect_line 12 "$(right "été.mp3 -- 15846 B" 18)"
jl_expect_line 13 "$(right "Пушкин.mp3 -- 15846 B" 21)"
# 19 of the 20 wide characters fill 38 cells; the 20th would cross the
# edge: the last cell is blank (the name scrolls, so wait for its start).
jl_wait_line 14 "$(right "${long:0:19}" 38)" 5

# Into the Japanese folder: its name on the rule, the song's tags in F4.
jl_key Down Down; jl_wait_line 10 "$(right "/$jp -- [DIRECTORY]" 29)"
jl_key Enter
e2e_wait "01.mp3 -- 15902 B"
jl_line 7 | grep -qF "/$jp ─" || e2e_fail "the rule does not name the folder"
jl_key F4
e2e_wait "宇多田ヒカル - 初恋  0:01  128k"

# To the player: the name it stores is the file's own; in the music view
# its row shows the tags the PC noted, in their script.
jl_key Down F5
e2e_wait "01: 01.mp3 -- 15 KB"
jl_key Tab F4
e2e_wait "01: 宇多田ヒカル - 初恋  0:01  128k"
jl_quit
