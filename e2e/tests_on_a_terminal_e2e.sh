# The command-line tests whose command asks a question, run from a terminal as
# a developer runs ./test.sh: they end and pass, for no test reads the
# terminal (a question answered there would wait for ever).
source "$ZUNA_E2E_LIB"
: "${ZUNA_APP_TESTS:?ZUNA_APP_TESTS must name the test program of app/}"

asking=CliFilesTest.RmOrderAndFormat:CliFilesTest.RestoreStoresTheKeptDirectory
asking+=:CliFilesTest.SalvageFindsTheFilesAndStoresThemOnlyWithYes
asking+=:CliFilesTest.DamagedChainsDirectoriesAndANoisyLinkGetTheirOwnAnswers
asking+=:CliFilesTest.AReplacementThatFitsOnlyOnceTheOldFileIsGoneIsAskedNotRefused
asking+=:CliAskTest.*
e2e_launch "'$ZUNA_APP_TESTS' --gtest_brief=1 --gtest_filter='$asking'"
e2e_expect_status 0 60
e2e_wait "PASSED"
