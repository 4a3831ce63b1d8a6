# The player answers on 0x378 but its directory fails the checksum, and the
# other two bases hold no port at all. The retry question must name what is
# wrong with the player (the checksum), not only that 0x278 has no port, which
# sends the user to look for a missing cable. Yes asks again, No ends with 1.
# Each load that fails so first offers to look for the files, then to
# initialise the player (both refused here).
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

e2e_start --timing instant --fault corrupt-dir
jl_answer "Rio directory is damaged." Escape
jl_answer "Initialize Rio ?" n
e2e_wait "Retry detection ?"
e2e_wait "invalid directory checksum" 2
jl_answer "Retry detection ?" y
jl_answer "Rio directory is damaged." Escape
jl_answer "Initialize Rio ?" n
e2e_wait "Retry detection ?"
jl_answer "Retry detection ?" n
e2e_expect_status 1

# A directory damaged for good (a byte of block 0 changed on the image), not
# salvaged, is initialised on Yes: the screen opens on the empty player.
head -c 70000 /dev/urandom > "$E2E_WD/two.mp3"
(cd "$E2E_WD" && "$ZUNA_BIN/zuna-emu" --image "$E2E_IMAGE" --timing instant --quiet put --as-is two.mp3) ||
  e2e_fail "put two.mp3"
byte=$(od -An -tu1 -j256 -N1 "$E2E_IMAGE")
printf "\\$(printf %03o $((byte ^ 255)))" | dd of="$E2E_IMAGE" bs=1 seek=256 conv=notrunc 2>/dev/null
jl_restart --timing instant
jl_answer "Rio directory is damaged." Escape
jl_answer "Initialize Rio ?" Enter
e2e_wait "Free  Rio memory:  32768 KB"
jl_quit
echo PASS
