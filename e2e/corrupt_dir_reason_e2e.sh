# The player answers on 0x378 but its directory fails the checksum, and the
# other two bases hold no port at all. The retry question must name what is
# wrong with the player (the checksum), not only that 0x278 has no port, which
# sends the user to look for a missing cable. Yes asks again, No ends with 1.
# Each load that fails so first offers to look for the files (refused here).
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

e2e_start --timing instant --fault corrupt-dir
jl_answer "Rio directory is damaged." Escape
e2e_wait "Retry detection ?"
e2e_wait "invalid directory checksum" 2
jl_answer "Retry detection ?" y
jl_answer "Rio directory is damaged." Escape
e2e_wait "Retry detection ?"
jl_answer "Retry detection ?" n
e2e_expect_status 1
echo PASS
