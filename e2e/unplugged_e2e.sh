# No player answering: after the three bases the retry question names the
# failure on the base that has a port (not "no parallel port" from 0x278);
# Yes tries again from 0x378, No ends with status 1 and the terminal given
# back (the title and farewell printed after it).
source "$ZUNA_E2E_LIB"

e2e_start --timing instant --fault unplugged
e2e_wait "Retry detection ?"
e2e_wait "Error: too many retries for rx block ! Is Rio"
e2e_wait "PMP300 connected and LPT port ready ???"
e2e_wait "If yes, PORT ACCESS in zuna(1) says how to make"
e2e_keys y
e2e_wait "Looking For RIO PMP300, Please, Wait... (0x378)"
# The detection boxes cover only the question's first lines: the question is
# back when they are gone.
e2e_wait_gone "Looking For RIO PMP300"
e2e_wait "Retry detection ?"
e2e_keys n
e2e_expect_status 1
e2e_wait "Thanks for using Zuna. Bye !"
e2e_absent "Retry detection ?"
e2e_absent "Total Rio memory"
echo PASS
