// The command line in process, on the emulated player: every command's
// rules, messages and exit statuses, and the player's directory after it.
#include "app/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands_testutil.h"

namespace {

class CliTest : public CommandTest {
 protected:
  struct Result {
    int status;
    std::string out, err;
  };

  /// Runs one command line (the words after the program's options).
  Result cli(std::vector<std::string> words, CliOptions o = fast()) {
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Result r;
    r.status = cli_run(o, static_cast<int>(words.size()), argv.data());
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
  }
  /// Renames the player's entry `i` in its stored directory (a CP437 name).
  static void rename_stored(int i, const char *cp437) {
    ASSERT_TRUE(cRio->RxDirectory());
    CDirEntry &e = cRio->m_cDirBlock.m_acDirEntry[i];
    memset(e.m_szName, 0, sizeof e.m_szName);
    snprintf(e.m_szName, sizeof e.m_szName, "%s", cp437);
    ASSERT_TRUE(cRio->TxDirectory());
  }
  /// Detection, then the fast link: the tests need no normal-mode delays.
  static CliOptions fast() {
    CliOptions o;
    o.uhs = true;
    return o;
  }
};

TEST_F(CliTest, LsListsThePlayOrderAndTheMemory) {
  seed_player({{"intro.mp3", 40000}, {"ete.mp3", 5}});
  rename_stored(1, "\x82t\x82.mp3");
  Result r = cli({"ls"});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ(
      " 1     40000    2 intro.mp3\n"
      " 2         5    1 \u00e9t\u00e9.mp3\n"
      "2 file(s), 128 KB used, 32640 KB free\n",
      r.out);
  EXPECT_EQ("", r.err);

  r = cli({"ls", "-1"});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ("intro.mp3\n\u00e9t\u00e9.mp3\n", r.out);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(CliTest, UsageErrorsAndHelpTouchNoPlayer) {
  iobus_detach_all();  // a command that reached the port would say so
  struct Case {
    std::vector<std::string> words;
    int status;
    const char *out, *err;
  } cases[] = {
      {{"ls", "--help"}, CLI_OK, "Usage: zuna ls [-1]\n", ""},
      {{"ls", "-x"}, CLI_USAGE, "", "zuna: unknown option '-x' (try 'zuna ls --help')\n"},
      {{"ls", "--long"}, CLI_USAGE, "", "zuna: unknown option '--long' (try 'zuna ls --help')\n"},
      {{"ls", "extra"}, CLI_USAGE, "", "zuna: unexpected argument 'extra' (try 'zuna ls --help')\n"},
      {{"list"}, CLI_USAGE, "", "zuna: unknown command 'list' (try --help)\n"},
  };
  for (const Case &c : cases) {
    Result r = cli(c.words);
    EXPECT_EQ(c.status, r.status) << c.words[0] << " " << c.words.back();
    EXPECT_EQ(0u, r.out.find(c.out)) << r.out;
    EXPECT_EQ(c.err, r.err);
  }
}

TEST_F(CliTest, NoPlayerGivesTheReasonAndStatus3) {
  iobus_detach_all();
  Result r = cli({"ls"});
  EXPECT_EQ(CLI_NO_PLAYER, r.status);
  EXPECT_EQ("zuna: cannot access LPT port 0x278: no parallel port at this address\n", r.err);

  // --base takes that port without trying the others.
  iobus_attach(0x378, 3, &port_);
  CliOptions o = fast();
  o.base = 0x3BC;
  r = cli({"ls"}, o);
  EXPECT_EQ(CLI_NO_PLAYER, r.status);
  EXPECT_EQ("zuna: cannot access LPT port 0x3BC: no parallel port at this address\n", r.err);
  o.base = 0x378;
  EXPECT_EQ(CLI_OK, cli({"ls"}, o).status);
  EXPECT_EQ(1, link_mode);  // --uhs
}

}  // namespace
