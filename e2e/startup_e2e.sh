# Start-up with the player on 0x378: the detection box, then the main
# screen with an empty player; F10 and Yes end the program with status 0.
source "$ZUNA_E2E_LIB"
echo "some music" > "$E2E_WD/song.mp3"

e2e_start --timing real
e2e_wait "Looking For RIO PMP300, Please, Wait... (0x378)"
e2e_wait "0 File(s) found"
e2e_wait "Total Rio memory:  32768 KB"
e2e_wait "song.mp3 -- 11 B"
e2e_absent "Looking For RIO PMP300"

e2e_keys F10
e2e_wait "Do you really want to quit ZUNA ?"
e2e_keys y
e2e_expect_status 0
e2e_wait "Thanks for using Zuna. Bye !"
e2e_wait "ZUNA v0.1"
echo PASS
