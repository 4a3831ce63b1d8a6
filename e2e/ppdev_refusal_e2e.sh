# zuna over the ppdev stand-in when the port cannot be had: without
# permission on the node the retry question names the node and the system's
# reason; with the printer driver holding the port it says so, and once the
# driver lets go, Yes finds the player.
source "$(dirname "${BASH_SOURCE[0]}")/journey_lib.sh"

e2e_fake_port 0 888 eacces
e2e_start_zuna
e2e_wait "Retry detection ?" 60
e2e_wait "Error: cannot access LPT port 0x378: /dev/parport0:"
e2e_wait "Permission denied ! Is Rio PMP300 connected and"
e2e_keys n
e2e_expect_status 1

e2e_reset
e2e_fake_port 0 888 "player lp"
e2e_start_zuna
e2e_wait "Retry detection ?" 60
e2e_wait "Error: cannot access LPT port 0x378: /dev/parport0:"
e2e_wait "in use by another driver (lp?) ! Is Rio PMP300"
e2e_fake_port 0 888 player
e2e_keys y
e2e_wait "Free  Rio memory:  32768 KB" 60
jl_quit
echo PASS
