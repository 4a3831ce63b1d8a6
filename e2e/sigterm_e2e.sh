# SIGTERM, SIGHUP and SIGINT on the main screen: the program ends through its
# shutdown, so the terminal is given back and the farewell printed, with
# status 128 + the signal's number.
source "$ZUNA_E2E_LIB"

for sig in TERM:15 HUP:1 INT:2; do
  name=${sig%%:*}
  num=${sig##*:}
  e2e_tmux kill-server 2>/dev/null
  rm -f "$E2E_DIR/status"
  e2e_start --timing instant
  e2e_wait "0 File(s) found"
  kill -"$name" "$(e2e_pid)"
  e2e_expect_status $((128 + num))
  e2e_wait "Thanks for using Zuna. Bye !"
  e2e_absent "File(s) found"
done
echo PASS
