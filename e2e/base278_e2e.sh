# The player on 0x278: the boxes for 0x378 and 0x3BC come first (those
# bases hold no port and fail at once), then the box for 0x278 stays while
# the directory is read, then the main screen.
source "$ZUNA_E2E_LIB"

E2E_RECORD=1 e2e_start --timing real --base 0x278
e2e_wait "Looking For RIO PMP300, Please, Wait... (0x278)"
e2e_wait "Free  Rio memory:  32768 KB"
e2e_record_stop

# The first two boxes are replaced at once, so read them from what was sent
# to the terminal: the whole first message, then only the changed cells.
text="$(e2e_raw_text | tr -d '\n')"
rest="${text#*Looking For RIO PMP300, Please, Wait... (0x378)}"
[ "$rest" != "$text" ] || e2e_fail "the 0x378 box was never sent"
after_bc="${rest#*BC}"
[ "$after_bc" != "$rest" ] || e2e_fail "the 0x3BC box was never sent"
case "$after_bc" in *278*) ;; *) e2e_fail "the 0x278 box did not follow the 0x3BC box" ;; esac

e2e_keys Escape
e2e_wait "Do you really want to quit ZUNA ?"
e2e_keys Enter
e2e_expect_status 0
echo PASS
