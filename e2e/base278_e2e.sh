# The player on 0x278: the boxes for 0x378 and 0x3BC are drawn first, but
# those bases hold no port and fail at once, so their boxes are replaced
# before a frame has passed and never reach the terminal; the box for 0x278
# stays while the directory is read, then the main screen.
source "$ZUNA_E2E_LIB"

E2E_RECORD=1 e2e_start --timing real --base 0x278
e2e_wait "Looking For RIO PMP300, Please, Wait... (0x278)"
e2e_wait "Free  Rio memory:  32768 KB"
e2e_record_stop

text="$(e2e_raw_text | tr -d '\n')"
case "$text" in *"Looking For RIO PMP300, Please, Wait... (0x278)"*) ;; *) e2e_fail "the 0x278 box was never sent" ;; esac
case "$text" in *"(0x378)"* | *"(0x3BC)"*) e2e_fail "a box replaced at once was sent" ;; esac

e2e_keys Escape
e2e_wait "Do you really want to quit ZUNA ?"
e2e_keys Enter
e2e_expect_status 0
echo PASS
