# A command on a terminal: the progress line on stderr rewritten in place
# (the file, its blocks, the percent, KB/s, the time left) and gone at the
# end; format asks first, and only "y" erases; ls heads its columns; Ctrl-C
# says it cut the command short.
source "$ZUNA_E2E_LIB"

head -c $((20 * 32768)) /dev/urandom > "$E2E_WD/big.mp3"
e2e_start --timing real put --as-is big.mp3  # test bytes, not a stream
e2e_wait "big.mp3  2/20"
e2e_wait "KB/s  left 00:00:"
e2e_expect_status 0 30
e2e_absent "big.mp3  "

relaunch() {
  e2e_reset
  e2e_start --timing instant "$@"
}
relaunch format
e2e_wait "zuna-emu: Initializing Rio will erase ALL data ! Are you sure ? [y/N]"
e2e_keys n Enter
e2e_wait "zuna-emu: nothing erased"
e2e_expect_status 1
relaunch ls -1
e2e_wait "big.mp3"
e2e_expect_status 0

relaunch format
e2e_wait "Are you sure ? [y/N]"
e2e_keys y Enter
e2e_expect_status 0
relaunch ls
e2e_wait "0 file(s), 0 KB used, 32768 KB free"
e2e_expect_status 0
# On a terminal ls heads its columns; ls -1 (above) does not.
e2e_wait " #     bytes blks name"
# Ctrl-C says that the command was cut short.
relaunch --timing real put --as-is big.mp3
e2e_wait "big.mp3  1/20"
e2e_keys C-c
e2e_expect_status 130 10
e2e_wait "zuna-emu: interrupted (SIGINT)"
echo PASS
