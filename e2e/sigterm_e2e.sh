# SIGTERM on the main screen: the program ends through its shutdown, so the
# terminal is given back and the farewell printed.
source "$ZUNA_E2E_LIB"

e2e_start --timing instant
e2e_wait "0 File(s) found"
kill -TERM "$(e2e_pid)"
e2e_expect_status 143
e2e_wait "Thanks for using Zuna. Bye !"
e2e_absent "File(s) found"
echo PASS
