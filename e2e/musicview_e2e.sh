# The music view in a real terminal: F4 on a folder of 300 tagged songs shows
# artist and title (a Latin-1 tag's "ö" as the terminal's "ö"), and the
# footer's play time of the whole folder, counted over several passes, is
# finished by the program itself with no key pressed; on the device panel a
# song sent to the player shows its play time and bit rate, and the footer
# what still fits at 128 kbit/s.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

frames="$E2E_DIR/frames"
jl_silent_frames "$frames"
# An ID3v2.3 text frame in ISO-8859-1: ID, size, flags, encoding, text.
text_frame() {
  local n=$((${#2} + 1))
  printf '%s' "$1"
  printf "\\x$(printf %02x $((n >> 24 & 255)))\\x$(printf %02x $((n >> 16 & 255)))"
  printf "\\x$(printf %02x $((n >> 8 & 255)))\\x$(printf %02x $((n & 255)))"
  printf '\x00\x00\x00%s' "$2"
}
for n in $(seq -w 1 300); do
  body="$E2E_DIR/body"
  { text_frame TPE1 "Bj"$'\xf6'"rk"; text_frame TIT2 "Song $n"; } > "$body"
  size=$(stat -c %s "$body")
  {
    printf 'ID3\x03\x00\x00'
    printf "\\x$(printf %02x $((size >> 21 & 127)))\\x$(printf %02x $((size >> 14 & 127)))"
    printf "\\x$(printf %02x $((size >> 7 & 127)))\\x$(printf %02x $((size & 127)))"
    cat "$body" "$frames"
  } > "$E2E_WD/$n song.mp3"
done
cp "$frames" "$E2E_WD/plain.mp3"
# rows: .., 300 songs, plain.mp3

e2e_start --timing instant
e2e_wait "302 File(s) found"
jl_expect_line 9 "│                                      │001 song.mp3 -- 15891 B                │"

jl_key F4
e2e_wait "Björk - Song 001  0:01  128k"
jl_expect_line 10 "│                                      │Björk - Song 002  0:01  128k           │"
# 301 files of 0.99 s, counted with no key pressed.
jl_wait_footer "" "302 File(s) found, 4:58" 10
jl_expect_line 22 "│                                      │Björk - Song 014  0:01  128k           │"

# The untagged song to the player; its row there in music view.
jl_key End
jl_wait_cursor "plain.mp3  0:01  128k"
jl_key F5
e2e_wait "01: plain.mp3 -- 15 KB"
jl_key Tab F4
e2e_wait "01: plain.mp3  0:01  128k"
jl_wait_footer "1 file(s) 0:01; 34:53 fits at 128k" "302 File(s) found, 4:58"

# F4 again: the plain rows and footer.
jl_key F4
e2e_wait "01: plain.mp3 -- 15 KB"
jl_wait_footer "1 File(s) found" ""
jl_quit
