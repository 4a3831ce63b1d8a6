// The command line in process, on the emulated player: every command's
// rules, messages and exit statuses, and the player's directory after it.
#include "app/cli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/cli_commands.h"
#include "app/cli_testutil.h"
#include "app/commands.h"
#include "app/commands_testutil.h"
#include "app/settings.h"
#include "audio/libindex.h"
#include "audio/test_audio.h"
#include "devicelink/kept.h"
#include "emulator/options.h"

namespace {

class CliTest : public CommandTest {
 protected:
  using Result = CliResult;

  /// Runs one command line (the words after the program's options).
  Result cli(std::vector<std::string> words, CliOptions o = fast()) {
    return run_cli(std::move(words), o);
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
  static CliOptions fast() { return cli_test_options(); }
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

// --uhs holds from the first read: detection's directory read is fast too.
TEST_F(CliTest, WithUhsTheDirectoryIsReadAtTheChosenSpeed) {
  seed_player({{"intro.mp3", 40000}});
  player_.reset_counters();
  ASSERT_EQ(CLI_OK, cli({"ls", "-1"}, CliOptions()).status);
  long normal = player_.accesses();
  player_.reset_counters();
  ASSERT_EQ(CLI_OK, cli({"ls", "-1"}).status);
  long uhs = player_.accesses();
  // A block read: 1,568,727 port accesses in normal mode, 137,047 in UHS.
  EXPECT_GT(normal, 1000000);
  EXPECT_LT(uhs, 200000);
}

// The program's options stand after the command too, beside the command's
// own (put's --verify is not -v), with their values: the shared ones and a
// program's own (zuna-emu's).
TEST_F(CliTest, TheProgramsOptionsStandAfterTheCommandToo) {
  seed_player({{"intro.mp3", 40000}});
  player_.reset_counters();
  Result r = cli({"ls", "-1", "--uhs"}, CliOptions());
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_LT(player_.accesses(), 200000);
  r = cli({"ls", "--quiet", "-1", "--restore", "-v"}, CliOptions());
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_TRUE(g_cli.common.quiet && g_cli.common.restore && g_cli.common.verbose);

  static EmuOptions emu;
  emu = EmuOptions();
  cli_set_program_options(EMU_OPTIONS, [](int id, const char *value, char *why, size_t n) {
    return emu_take_option(id, value, &emu, why, n);
  });
  const struct {
    std::vector<std::string> words;
    int status;
    const char *err;  // a part of the message, or nullptr
  } options[] = {
      {{"ls", "--base=0x378", "-1"}, CLI_OK, nullptr},
      {{"ls", "-1", "--base", "0x278"}, CLI_NO_PLAYER, nullptr},  // no player there
      {{"ls", "--base", "0x379"}, CLI_USAGE, "--base '0x379' is not one of 0x378, 0x3BC"},
      {{"ls", "-1", "--image=/x/p.img", "--timing", "instant", "--fault", "flaky:3"},
       CLI_OK,
       nullptr},
      {{"ls", "--timing=fast"}, CLI_USAGE, "--timing 'fast' is neither 'instant' nor 'real'"},
      {{"ls", "--image"}, CLI_USAGE, "option --image needs a value (try 'zuna ls --help')"},
      {{"ls", "--fault", "boom"}, CLI_USAGE, "--fault: unknown fault 'boom'"},
  };
  for (const auto &c : options) {
    r = cli(c.words);
    EXPECT_EQ(c.status, r.status) << c.words.back() << ": " << r.err;
    if (c.err) {
      EXPECT_NE(std::string::npos, r.err.find(c.err)) << r.err;
    }
  }
  cli_set_program_options(nullptr, nullptr);
  EXPECT_STREQ("/x/p.img", emu.image);
  EXPECT_FALSE(emu.real_timing);
  EXPECT_EQ(3, emu.faults.flaky);
  EXPECT_EQ(CLI_USAGE, cli({"ls", "--image=/x/p.img"}).status);  // zuna has no --image
  make_file("a.mp3", 5000, 1);
  const std::string a = root_ + "/a.mp3";
  const struct {
    std::vector<std::string> words;
    bool named;
  } cases[] = {
      {{"put", "--as-is", "--replace", a, "-v"}, true},
      {{"put", "--verify", "--as-is", "--replace", a}, false},
  };
  for (const auto &c : cases) {
    r = cli(c.words);
    ASSERT_EQ(CLI_OK, r.status) << r.err;
    EXPECT_EQ(c.named, (r.out + r.err).find("uploaded a.mp3") != std::string::npos)
        << r.out << r.err;
  }
}

TEST_F(CliTest, OutputThatCannotBeWrittenIsAFailure) {
  // `zuna ls -1 > list` on a full disk: the list is lost, and the status says so.
  seed_player({{"intro.mp3", 40000}});
  fflush(stdout);
  int saved = dup(1);
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  dup2(full, 1);
  close(full);
  testing::internal::CaptureStderr();
  std::vector<std::string> words = {"ls", "-1"};
  std::vector<char *> argv = {words[0].data(), words[1].data(), nullptr};
  int status = cli_run(fast(), 2, argv.data());
  std::string err = testing::internal::GetCapturedStderr();
  dup2(saved, 1);
  close(saved);
  clearerr(stdout);
  EXPECT_EQ(CLI_FAILED, status);
  EXPECT_EQ("zuna: write error on standard output: No space left on device\n", err);
}

TEST_F(CliTest, UsageErrorsAndHelpTouchNoPlayer) {
  iobus_detach_all();  // a command that reached the port would say so
  struct Case {
    std::vector<std::string> words;
    int status;
    const char *out, *err;
  } cases[] = {
      {{"ls", "--help"}, CLI_OK, "Usage: zuna ls [-1 | -l | --json]\n", ""},
      {{"check", "--help"}, CLI_OK, "Usage: zuna check [--json]\n", ""},
      {{"ls", "-x"}, CLI_USAGE, "", "zuna: unknown option '-x' (try 'zuna ls --help')\n"},
      {{"ls", "--long"}, CLI_USAGE, "", "zuna: unknown option '--long' (try 'zuna ls --help')\n"},
      {{"ls", "extra"},
       CLI_USAGE,
       "",
       "zuna: unexpected argument 'extra' (try 'zuna ls --help')\n"},
      {{"list"}, CLI_USAGE, "", "zuna: unknown command 'list' (try --help)\n"},
      // Options after the arguments, which getopt moves behind them.
      {{"get", "a.mp3", "--bogus"},
       CLI_USAGE,
       "",
       "zuna: unknown option '--bogus' (try 'zuna get --help')\n"},
      {{"get", "a.mp3", "-C"},
       CLI_USAGE,
       "",
       "zuna: option -C needs a value (try 'zuna get --help')\n"},
      {{"put", "--as-is", "x.mp3", "--replace=3"},
       CLI_USAGE,
       "",
       "zuna: option --replace takes no value (try 'zuna put --help')\n"},
      {{"get", "--force", "-x1"},
       CLI_USAGE,
       "",
       "zuna: unknown option '-x' (try 'zuna get --help')\n"},
  };
  for (const Case &c : cases) {
    Result r = cli(c.words);
    EXPECT_EQ(c.status, r.status) << c.words[0] << " " << c.words.back();
    EXPECT_EQ(0u, r.out.find(c.out)) << r.out;
    EXPECT_EQ(c.err, r.err);
  }
}

TEST(CliHelp, BothProgramsNameEveryCommand) {
  std::string list = "without the screen (";
  for (const CliCommand *c = cli_commands; c->name; c++)
    list += std::string(c == cli_commands ? "" : ", ") + c->name;
  list += "; COMMAND --help)";
  for (const char *help : {ZUNA_HELP, EMU_HELP}) {
    std::string text = help;
    std::replace(text.begin(), text.end(), '\n', ' ');
    EXPECT_NE(std::string::npos, text.find(list)) << list << "\n" << help;
  }
}

TEST_F(CliTest, NoPlayerGivesTheReasonAndStatus3) {
  iobus_detach_all();
  Result r = cli({"ls"});
  EXPECT_EQ(CLI_NO_PLAYER, r.status);
  EXPECT_EQ(
      "zuna: no parallel port found (0x378, 0x3BC, 0x278 tried): enable one in the "
      "firmware set-up or load its driver (modprobe parport_pc)\n",
      r.err);

  // --base takes that port without trying the others.
  iobus_attach(0x378, 3, &port_);
  CliOptions o = fast();
  o.common.base = 0x3BC;
  r = cli({"ls"}, o);
  EXPECT_EQ(CLI_NO_PLAYER, r.status);
  EXPECT_EQ("zuna: cannot access LPT port 0x3BC: no parallel port at this address\n", r.err);
  o.common.base = 0x378;
  EXPECT_EQ(CLI_OK, cli({"ls"}, o).status);
  EXPECT_EQ(1, link_mode);  // --uhs
}

}  // namespace

namespace {

// The files these tests send are test content under music names, not MPEG
// streams: put and sync take them with --as-is, as a user sends such a file.
// What the check refuses without it, and the songs it strips, are tested
// with real streams further on.
class CliFilesTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    std::filesystem::create_directories(root_ + "/music");
    std::filesystem::create_directories(root_ + "/out");
  }
  std::string music(const std::string &n) { return root_ + "/music/" + n; }
  /// Page programs the player made since the last call, as whole blocks.
  long blocks_written() {
    long b = player_.programs() / 64;
    player_.reset_counters();
    return b;
  }
};

TEST_F(CliFilesTest, PutThenGetRoundTripsAndTheRulesHold) {
  make_file("music/a.mp3", 70000, 1);
  make_file("music/b.mp3", 5, 2);
  Result r = cli({"put", "--as-is", music("a.mp3"), music("b.mp3")});
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ((std::vector<std::string>{"a.mp3", "b.mp3"}), stored_names());

  // Same name: refused without --replace; with it, the old file goes after.
  make_file("music/a.mp3", 40000, 9);
  r = cli({"put", "--as-is", music("a.mp3")});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ("zuna: There is already at least one \"a.mp3\" file on Rio (--replace replaces it)\n",
            r.err);
  r = cli({"put", "--as-is", "--replace", music("a.mp3")});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ((std::vector<std::string>{"b.mp3", "a.mp3"}), stored_names());

  r = cli({"get", "--all", "-C", root_ + "/out"});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ(read_file(music("a.mp3")), read_file(root_ + "/out/a.mp3"));
  EXPECT_EQ(read_file(music("b.mp3")), read_file(root_ + "/out/b.mp3"));

  // An existing file needs --force; names that are not plain are refused.
  r = cli({"get", "b.mp3", "-C", root_ + "/out"});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ("zuna: There is already at least one \"b.mp3\" file on Disk (--force replaces it)\n",
            r.err);
  EXPECT_EQ(CLI_OK, cli({"get", "--force", "b.mp3", "-C", root_ + "/out"}).status);
  r = cli({"get", "../b.mp3", "nothere.mp3", "-C", root_ + "/out"});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ(
      "zuna: cannot copy '../b.mp3': not a plain file name\n"
      "zuna: file 'nothere.mp3' not present on device\n",
      r.err);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/out/nothere.mp3"));
  EXPECT_TRUE(boxes.empty());
}

// Whatever stands under the song's name on the PC is there: a download
// needs --force to replace it, and a directory is never replaced.
TEST_F(CliFilesTest, ADownloadOverAnyPCEntryOfTheNameAsksForForceAndSparesDirectories) {
  make_file("music/s.mp3", 70000, 1);
  ASSERT_EQ(CLI_OK, cli({"put", "--as-is", music("s.mp3")}).status);
  const std::string at = root_ + "/out/s.mp3";
  const struct {
    const char *what;
    void (*make)(const std::string &at);
    bool replaced_with_force;
  } cases[] = {
      {"full directory",
       [](const std::string &a) {
         std::filesystem::create_directory(a);
         std::ofstream(a + "/inside") << "x";
       },
       false},
      {"empty directory", [](const std::string &a) { std::filesystem::create_directory(a); },
       false},
      {"fifo", [](const std::string &a) { ASSERT_EQ(0, mkfifo(a.c_str(), 0600)); }, true},
      {"dangling link",
       [](const std::string &a) { std::filesystem::create_symlink("/nowhere/x", a); }, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(at);
    c.make(at);
    Result r = cli({"get", "s.mp3", "-C", root_ + "/out"});
    EXPECT_EQ(CLI_FAILED, r.status);
    EXPECT_EQ("zuna: There is already at least one \"s.mp3\" file on Disk (--force replaces it)\n",
              r.err);
    r = cli({"get", "--force", "s.mp3", "-C", root_ + "/out"});
    if (c.replaced_with_force) {
      EXPECT_EQ(CLI_OK, r.status) << r.err;
      EXPECT_EQ(read_file(music("s.mp3")), read_file(at));
    } else {
      EXPECT_EQ(CLI_FAILED, r.status);
      EXPECT_EQ("zuna: unable to open 's.mp3' for write: a directory of that name is there\n",
                r.err);
      EXPECT_TRUE(std::filesystem::is_directory(at));
    }
    // Nothing else left beside it.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(root_ + "/out"),
                               std::filesystem::directory_iterator()));
  }
}

// A download the PC cannot write says what the system said, and leaves no
// file: past a file size limit of 50 KB (a full disk, as far as the command
// can tell).
TEST_F(CliFilesTest, ADownloadThatCannotBeWrittenSaysWhy) {
  make_file("music/s.mp3", 70000, 1);
  ASSERT_EQ(CLI_OK, cli({"put", "--as-is", music("s.mp3")}).status);
  std::filesystem::create_directory(root_ + "/out");
  struct rlimit old;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
  struct rlimit lim = old;
  lim.rlim_cur = 50000;
  void (*prev)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &lim));
  Result r = cli({"get", "s.mp3", "-C", root_ + "/out"});
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, prev);
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ("zuna: error writing to file 's.mp3': File too large\n", r.err);
  EXPECT_TRUE(std::filesystem::is_empty(root_ + "/out"));
}

TEST_F(CliFilesTest, ANameWithAColonGoesUpAndComesBackByteForByte) {
  make_file("music/ab:cd.mp3", 70000, 5);
  Result r = cli({"put", "--as-is", music("ab:cd.mp3")});
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ(std::vector<std::string>{"ab:cd.mp3"}, stored_names());
  r = cli({"get", "ab:cd.mp3", "-C", root_ + "/out"});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ(read_file(music("ab:cd.mp3")), read_file(root_ + "/out/ab:cd.mp3"));
  r = cli({"get", "--all", "--force", "-C", root_ + "/out"});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ(read_file(music("ab:cd.mp3")), read_file(root_ + "/out/ab:cd.mp3"));
}

TEST_F(CliFilesTest, ANameThePlayersCharacterSetCannotHoldNamesNoPlayerFile) {
  // Both PC names become ??.mp3 on the player.
  make_file("music/\u4e2d\u56fd.mp3", 40000, 1);
  make_file("music/\u65e5\u672c.mp3", 5000, 2);
  make_file("out/\u65e5\u672c.mp3", 5000, 2);
  const std::string stored =
      "zuna: '\u4e2d\u56fd.mp3' is stored as '??.mp3': a player name "
      "cannot hold all of its characters\n";
  Result r = cli({"put", "--as-is", music("\u4e2d\u56fd.mp3")});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ(stored, r.err);
  EXPECT_EQ(std::vector<std::string>{"??.mp3"}, stored_names());

  const std::string other =
      "zuna: file '\u65e5\u672c.mp3' not present on device (a player name "
      "cannot hold all of its characters: type the name ls shows)\n";
  const std::string same_look =
      "zuna: '\u65e5\u672c.mp3' becomes '??.mp3' on the player, as "
      "'\u4e2d\u56fd.mp3' does: left out\n";
  struct Case {
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {{"rm", "\u65e5\u672c.mp3"}, other},
      {{"get", "\u65e5\u672c.mp3", "-C", root_ + "/out"}, other},
      {{"order", "\u65e5\u672c.mp3"}, other},
      // Two PC names of one look in one folder.
      {{"put", "--as-is", "--replace", music("\u65e5\u672c.mp3")}, same_look},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    r = cli(c.words);
    EXPECT_EQ(CLI_FAILED, r.status);
    EXPECT_EQ(c.err, r.err);
    ASSERT_TRUE(cRio->RxDirectory());
    ASSERT_EQ(1, cRio->m_cDirBlock.m_cDirHeader.m_usCountEntry);
    EXPECT_EQ(40000, static_cast<int32_t>(cRio->m_cDirBlock.m_acDirEntry[0].m_lSize))
        << "still the file of \u4e2d\u56fd.mp3";
  }
  // In two folders, the second is numbered.
  r = cli(
      {"put", "--as-is", "--replace", music("\u4e2d\u56fd.mp3"), root_ + "/out/\u65e5\u672c.mp3"});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ(stored +
                "zuna: '\u65e5\u672c.mp3' is stored as '?? (2).mp3': a player name cannot hold all "
                "of its characters\n",
            r.err);
  EXPECT_EQ((std::vector<std::string>{"??.mp3", "?? (2).mp3"}), stored_names());
  // The name ls shows is the one to type.
  r = cli({"rm", "??.mp3", "?? (2).mp3"});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_TRUE(stored_names().empty());

  // A folder holding both lists one of them: sync says the other is left out.
  r = cli({"sync", "--as-is", root_ + "/music"});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("' becomes '??.mp3' on the player, as '")) << r.err;
  EXPECT_EQ(std::vector<std::string>{"??.mp3"}, stored_names());
}

TEST_F(CliFilesTest, APlaylistNamingOneSongTwiceFollowsOneBatchRuleOnScreenAndCommandLine) {
  // The player holds an old a.mp3; the list names a.mp3, c.mp3, a.mp3
  // again, then another a.mp3: the first stays, in its place, the same file
  // named again is left, and the other file goes up as "a (2).mp3".
  make_song("music/a.mp3", 40000, 1);
  make_song("music/c.mp3", 5000, 2);
  make_song("music/sub/a.mp3", 9000, 3);
  std::ofstream(music("list.m3u")) << "a.mp3\nc.mp3\na.mp3\nsub/a.mp3\n";
  std::vector<std::vector<std::string>> names;
  std::vector<std::string> said;
  for (bool screen : {true, false}) {
    SCOPED_TRACE(screen ? "screen" : "command line");
    ASSERT_TRUE(WUBO_reset_rio());
    seed_player({{"a.mp3", 70000}, {"b.mp3", 10}});
    if (screen) {
      ASSERT_EQ(dos::chdir("c:/music"), 0);
      refresh();
      mark_hd({"list.m3u"});
      answers = {'1', 'x'};  // replace the old a.mp3; the note of the one left out
      F_copy_to_rio();
      ASSERT_EQ(2u, boxes.size());
      said.push_back(boxes[1]);
      ASSERT_EQ(dos::chdir("c:/"), 0);
    } else {
      Result r = cli({"put", "--replace", music("list.m3u")});
      EXPECT_EQ(CLI_FAILED, r.status);
      said.push_back(r.err);
    }
    names.push_back(stored_names());
    ASSERT_TRUE(cRio->RxDirectory());
    const CDirEntry *a = cRio->FindFile("a.mp3");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(40000, static_cast<int32_t>(a->m_lSize)) << "the PC's a.mp3 replaced the old one";
  }
  EXPECT_EQ(names[0], names[1]);
  EXPECT_EQ((std::vector<std::string>{"b.mp3", "a.mp3", "c.mp3", "a (2).mp3"}), names[0]);
  EXPECT_EQ("\"a.mp3\" is named twice in the batch: uploaded once", said[0]);
  EXPECT_EQ("zuna: \"a.mp3\" is named twice in the batch: uploaded once\nzuna: '" +
                music("sub/a.mp3") + "' is stored as 'a (2).mp3'\n",
            said[1]);
}

TEST_F(CliFilesTest, ASecondPlayerFileOfANameIsReportedNotSkippedInSilence) {
  // A foreign directory holds a.mp3 twice (rows 1 and 3), with other bytes.
  seed_player({{"a.mp3", 5000}, {"b.mp3", 10}, {"c.mp3", 7000}});
  rename_stored(2, "a.mp3");
  const std::string held =
      "Rio holds a second \"a.mp3\" file: it is not copied (a copy takes the first of a name)";
  struct Case {
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {{"get", "--all", "--force", "-C", root_ + "/out"}, "zuna: " + held + "\n"},
      {{"get", "a.mp3", "a.mp3", "--force", "-C", root_ + "/out"},
       "zuna: \"a.mp3\" is named twice: copied once\n"},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.words[1]);
    Result r = cli(c.words);
    EXPECT_EQ(CLI_FAILED, r.status);
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(5000u, read_file(root_ + "/out/a.mp3").size()) << "the first a.mp3";
  }
  // The screen says so too, once, and copies the first.
  ASSERT_EQ(dos::chdir("c:/out"), 0);
  std::filesystem::remove(root_ + "/out/a.mp3");
  refresh();
  choosen[0] = choosen[2] = 1;
  answers = {'x'};
  F_copy_to_disk();
  EXPECT_EQ(std::vector<std::string>{held}, boxes);
  EXPECT_EQ(5000u, read_file(root_ + "/out/a.mp3").size());
  ASSERT_EQ(dos::chdir("c:/"), 0);
}

TEST_F(CliFilesTest, AReplacementThatFitsOnlyOnceTheOldFileIsGoneIsAskedNotRefused) {
  make_file("music/song.mp3", 6 * 32768, 1);
  ASSERT_EQ(CLI_OK, cli({"put", "--as-is", music("song.mp3")}).status);
  // A player of 11 blocks: block 0, song.mp3 (6 blocks) and 4 free.
  ASSERT_TRUE(cRio->RxDirectory());
  CDirHeader &h = cRio->m_cDirBlock.m_cDirHeader;
  h.m_usCount32KBlockAvailable = 11;
  h.m_usCount32KBlockRemaining = 4;
  ASSERT_TRUE(cRio->TxDirectory());

  make_file("music/song.mp3", 5 * 32768, 2);
  Result r = cli({"put", "--as-is", "--replace", music("song.mp3")});  // no terminal here
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ(
      "zuna: Not enough room to keep the old \"song.mp3\" until the new one is stored. Delete it "
      "first ? no (asked on a terminal; or rm it first)\n",
      r.err);
  EXPECT_EQ(CLI_OK, cli({"ls"}).status);
  EXPECT_EQ(std::vector<std::string>{"song.mp3"}, stored_names());
  EXPECT_EQ(6u * 32768, size[0]) << "the old song.mp3 is kept";

  // The old file gone first, the new one fits.
  ASSERT_EQ(CLI_OK, cli({"rm", "song.mp3"}).status);
  r = cli({"put", "--as-is", music("song.mp3")});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
}

TEST_F(CliFilesTest, PathsTypedOnTheCommandLineAreSaidAsTyped) {
  // The system's texts are CP437; what the user typed is UTF-8 and stays so.
  Result r = cli({"put", "--as-is", music("caf\u00e9.mp3")});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ("zuna: " + music("caf\u00e9.mp3") + ": No such file or directory\n", r.err);
  std::filesystem::create_directory(music("\u00e9t\u00e9"));
  r = cli({"put", "--as-is", music("\u00e9t\u00e9")});
  EXPECT_EQ("zuna: " + music("\u00e9t\u00e9") + ": no music files in this folder\n", r.err);
  r = cli({"get", "a.mp3", "-C", root_ + "/nowhere_\u00e9"});
  EXPECT_EQ(CLI_USAGE, r.status);
  EXPECT_EQ("zuna: " + root_ + "/nowhere_\u00e9: No such file or directory\n", r.err);
  make_file("music/\u00e9.mp3", 4, 1);
  r = cli({"get", "a.mp3", "-C", music("\u00e9.mp3")});
  EXPECT_EQ("zuna: " + music("\u00e9.mp3") + ": not a directory\n", r.err);
  // The link's reasons name the file as typed too, in the host's form: never
  // the program's DOS view of it (c:/..., a backslash).
  make_file("music/t\u00e9.mp3", 2, 1);
  r = cli({"put", "--as-is", music("t\u00e9.mp3")});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ("zuna: error reading from file '" + music("t\u00e9.mp3") + "'\n", r.err);
  std::ofstream(music("two.m3u")) << "t\u00e9.mp3\n";
  r = cli({"put", "--as-is", music("two.m3u")});
  EXPECT_EQ("zuna: error reading from file '" + music("t\u00e9.mp3") + "'\n", r.err);
}

TEST_F(CliFilesTest, ASongOrPlaylistGivenThroughALinkIsNamedAndReadAsTheLink) {
  // A music library of links (git-annex, a store of hashed names): the player
  // gets the name typed, as the disk panel lists it, not the link target's;
  // a playlist's relative songs are found beside the link, as on the screen.
  make_file("store/5f0c.bin", 5000, 1);
  std::filesystem::create_symlink("../store/5f0c.bin", music("My Song.mp3"));
  make_file("store/intro.mp3", 3000, 2);
  make_file("music/intro.mp3", 4000, 3);
  std::ofstream(root_ + "/store/list.m3u") << "intro.mp3\n";
  std::filesystem::create_symlink("../store/list.m3u", music("list.m3u"));
  Result r = cli({"put", "--as-is", music("My Song.mp3"), music("list.m3u")});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ((std::vector<std::string>{"My Song.mp3", "intro.mp3"}), stored_names());
  r = cli({"ls"});
  EXPECT_EQ(
      " 1      5000    1 My Song.mp3\n"
      " 2      4000    1 intro.mp3\n"
      "2 file(s), 96 KB used, 32672 KB free\n",
      r.out);
}

TEST_F(CliFilesTest, ASongWhosePathPassesTheDosPathBoundIsRefused) {
  // Deep enough that the DOS path of "song.mp3x" takes dos::MAXPATH bytes:
  // cut to fit a path buffer, it would name the "song.mp3" beside it.
  std::string base;
  ASSERT_EQ(0, dos::dos_path(music("").c_str(), &base));
  std::string rel = "music";
  long need = dos::MAXPATH - static_cast<long>(base.size()) - 10;  // "song.mp3x" and a '/'
  while (need > 0) {
    long k = need > 200 ? 150 : need - 1;
    ASSERT_GT(k, 0);
    rel += "/" + std::string(static_cast<size_t>(k), 'd');
    need -= k + 1;
  }
  make_file(rel + "/song.mp3", 100, 1);
  std::string far = make_file(rel + "/song.mp3x", 200, 2);
  std::string dos_far;
  ASSERT_EQ(0, dos::dos_path(far.c_str(), &dos_far));
  ASSERT_EQ(static_cast<size_t>(dos::MAXPATH), dos_far.size());
  for (const char *cmd : {"put", "sync"}) {
    Result r = cli({cmd, far});
    EXPECT_EQ(CLI_FAILED, r.status) << cmd;
    EXPECT_EQ(0u, r.err.find("zuna: the path of 'song.mp3x' is too long\n")) << r.err;
    EXPECT_TRUE(stored_names().empty()) << cmd;
  }
}

TEST_F(CliFilesTest, ACopyReadWithAWrongChecksumIsKeptAndNamed) {
  make_file("music/weak.mp3", 3 * 32768, 1);
  player_.faults.weak = 2;  // the upload's second block keeps nothing
  ASSERT_EQ(CLI_OK, cli({"put", "--as-is", music("weak.mp3")}).status);
  Result r = cli({"get", "weak.mp3", "-C", root_ + "/out"});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ(
      "zuna: Warning: 'weak.mp3' read with a wrong checksum in block 2 (the copy may be damaged)\n",
      r.err);
  std::string back = read_file(root_ + "/out/weak.mp3");
  std::string sent = read_file(music("weak.mp3"));
  ASSERT_EQ(sent.size(), back.size());
  EXPECT_EQ(sent.substr(0, 32768), back.substr(0, 32768));
  EXPECT_EQ(sent.substr(65536), back.substr(65536));
}

TEST_F(CliFilesTest, PutChecksTheWholeBatchBeforeWritingAnything) {
  seed_player({{"big.mp3", 1000L * 32768}});
  make_file("music/one.mp3", 10 * 32768, 1);
  make_file("music/two.mp3", 20 * 32768, 2);
  player_.reset_counters();
  Result r = cli({"put", "--as-is", music("one.mp3"), music("two.mp3")});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ("zuna: not enough memory on device to upload 'two.mp3' (224 KB missing)\n", r.err);
  EXPECT_EQ(0, player_.programs());
  EXPECT_EQ((std::vector<std::string>{"big.mp3"}), stored_names());

  ASSERT_EQ(CLI_OK, cli({"format", "--yes"}).status);
  seed_many(59);
  make_file("music/x.mp3", 4, 1);
  make_file("music/y.mp3", 4, 2);
  r = cli({"put", "--as-is", music("x.mp3"), music("y.mp3")});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_NE(std::string::npos, r.err.find("Rio cannot handle more than 60 files")) << r.err;
  EXPECT_EQ(59u, stored_names().size());
}

TEST_F(CliFilesTest, PutRefusesAFileTooLargeForThePlayer) {
  { std::ofstream(music("big.wav")); }
  std::filesystem::resize_file(music("big.wav"), 5ull << 30);  // sparse
  make_file("music/small.mp3", 100, 1);
  Result r = cli({"put", "--as-is", music("big.wav"), music("small.mp3")});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find("zuna: cannot copy 'big.wav': too large for the player (5120 MB, it holds"))
      << r.err;
  EXPECT_EQ((std::vector<std::string>{"small.mp3"}), stored_names());
}

TEST_F(CliFilesTest, PutExpandsAPlaylistAndGoesOnPastAMissingSong) {
  make_file("music/a.mp3", 100, 1);
  make_file("music/b.mp3", 200, 2);
  std::ofstream(music("mix.m3u")) << "#EXTM3U\nb.mp3\nmissing.mp3\nhttp://radio/x.mp3\na.mp3\n";
  Result r = cli({"put", "--as-is", music("mix.m3u")});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ(
      "zuna: cannot open 'missing.mp3' listed in 'mix.m3u'\n"
      "zuna: cannot open 'http://radio/x.mp3' listed in 'mix.m3u': a URL, not a file on this "
      "computer\n",
      r.err);
  EXPECT_EQ((std::vector<std::string>{"b.mp3", "a.mp3"}), stored_names());

  // A song named again goes to the player once, by put and by sync alike.
  make_file("music/c.mp3", 300, 3);
  std::ofstream(music("again.m3u")) << "c.mp3\nb.mp3\nc.mp3\n";
  const std::string twice = "zuna: \"c.mp3\" is named twice in the batch: uploaded once\n";
  ASSERT_EQ(CLI_OK, cli({"rm", "--all"}).status);
  r = cli({"put", "--as-is", music("again.m3u")});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ(twice, r.err);
  EXPECT_EQ((std::vector<std::string>{"c.mp3", "b.mp3"}), stored_names());
  r = cli({"sync", "--as-is", music("again.m3u")});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ(twice, r.err);
  EXPECT_EQ((std::vector<std::string>{"c.mp3", "b.mp3"}), stored_names());
}

// A playlist listed in a playlist gives its songs in its place, for put and
// sync alike, never its own bytes as a song; one that leads back is said and
// not read again, which takes no song away: the command goes on, status 0.
TEST_F(CliFilesTest, APlaylistListedInAPlaylistGivesItsSongsOnce) {
  std::filesystem::create_directories(root_ + "/music/album");
  make_file("music/a.mp3", 100, 1);
  make_file("music/album/b.mp3", 200, 2);
  make_file("music/c.mp3", 300, 3);
  std::ofstream(music("album/inner.m3u")) << "b.mp3\n../mix.m3u\n";
  std::ofstream(music("mix.m3u")) << "a.mp3\nalbum/inner.m3u\nc.mp3\n";
  const std::string loop =
      "zuna: '../mix.m3u' listed in 'inner.m3u' is a playlist being read already: not read "
      "again\n";
  Result r = cli({"put", "--as-is", music("mix.m3u")});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ(loop, r.err);
  EXPECT_EQ((std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}), stored_names());
  // sync keeps them all, in that order; an old song of the player goes.
  seed_player({{"old.mp3", 10}});
  r = cli({"sync", "--as-is", music("mix.m3u")});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ(loop, r.err);
  EXPECT_EQ((std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}), stored_names());
}

// Block 0 worn out (it keeps nothing programmed into it): each command that
// stores the directory fails with the reason and status 1, where it said
// done and left garbage.
TEST_F(CliFilesTest, AStoreThatDoesNotStickFailsTheCommand) {
  const std::vector<std::string> commands[] = {
      {"rm", "a.mp3"}, {"order", "b.mp3"}, {"format", "--yes"}};
  for (const auto &words : commands) {
    SCOPED_TRACE(words[0]);
    player_.faults.weak = -1;
    WUBO_open_port(0x378);
    cRio->Initialize();
    ASSERT_TRUE(cRio->TxDirectory());
    seed_player({{"a.mp3", 70000}, {"b.mp3", 5}});
    player_.faults.weak = 0;
    Result r = cli(words);
    EXPECT_EQ(CLI_FAILED, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("it does not read back as written")) << r.err;
  }
  player_.faults.weak = -1;
}

TEST_F(CliFilesTest, RmOrderAndFormat) {
  seed_player({{"a.mp3", 10}, {"b.mp3", 40000}, {"c.mp3", 10}, {"d.mp3", 10}});
  player_.reset_counters();
  Result r = cli({"order", "d.mp3", "b.mp3"});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ(1, blocks_written());  // one directory store, no file sent again
  EXPECT_EQ((std::vector<std::string>{"d.mp3", "b.mp3", "a.mp3", "c.mp3"}), stored_names());
  r = cli({"order", "d.mp3", "b.mp3"});
  EXPECT_EQ(0, blocks_written());  // already so
  r = cli({"order", "zz.mp3", "a.mp3"});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ("zuna: file 'zz.mp3' not present on device\n", r.err);
  EXPECT_EQ(0, blocks_written());
  r = cli({"order", "c.mp3", "c.mp3"});  // on the player, but named twice
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ("zuna: \"c.mp3\" is named twice\n", r.err);
  EXPECT_EQ(0, blocks_written());

  r = cli({"rm", "b.mp3", "zz.mp3", "a.mp3"});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ("zuna: file 'zz.mp3' not present on device\n", r.err);
  EXPECT_EQ(1, blocks_written());  // one store for both
  EXPECT_EQ((std::vector<std::string>{"d.mp3", "c.mp3"}), stored_names());

  r = cli({"format"});  // no terminal here
  EXPECT_EQ(CLI_USAGE, r.status);
  EXPECT_EQ(2u, stored_names().size());
  EXPECT_EQ(CLI_OK, cli({"format", "--yes"}).status);
  EXPECT_TRUE(stored_names().empty());
  EXPECT_EQ(CLI_OK, cli({"rm", "--all"}).status);
}

// Damaged entries and directories, and a noisy link, each get their own
// answer: a looping chain is refused by rm as by get, with nothing freed; a
// negative size shows as one; format initialises a damaged directory (the
// other commands say it is damaged, status 3); noise is read through.
TEST_F(CliFilesTest, DamagedChainsDirectoriesAndANoisyLinkGetTheirOwnAnswers) {
  // Stored with its checksums set, or as it stands (`raw`: the directory's
  // checksums then broken, its pages' own sound).
  auto edit = [](void (*change)(CDirBlock &), bool raw) {
    ASSERT_TRUE(cRio->RxDirectory());
    change(cRio->m_cDirBlock);
    if (raw)
      ASSERT_TRUE(cRio->Tx32KBlock(&cRio->m_cDirBlock, 0, 0, 0));
    else
      ASSERT_TRUE(cRio->TxDirectory());
  };
  auto damaged = [](CDirBlock &d) { d.m_cDirHeader.m_usChecksum2 ^= 0x0101; };
  const struct {
    const char *what;
    void (*damage)(CDirBlock &);
    bool raw;
    long noise;
    std::vector<std::string> words;
    int status;
    std::string err, out;
  } cases[] = {
      {"rm of a looping chain",
       [](CDirBlock &d) {
         const uint16_t first = d.m_acDirEntry[0].m_usPos32KBlock;
         d.m_ausFAT[d.m_ausFAT[first]] = first;  // the second block leads back to the first
       },
       false,
       0,
       {"rm", "a.mp3"},
       CLI_FAILED,
       "zuna: block chain of 'a.mp3' on device is broken, initialization recommended\n",
       ""},
      {"negative size",
       [](CDirBlock &d) { d.m_acDirEntry[1].m_lSize = -5; },
       false,
       0,
       {"ls"},
       CLI_OK,
       "",
       " 1     70000    3 a.mp3\n"
       " 2        -5    1 b.mp3\n"
       "2 file(s), 160 KB used, 32608 KB free\n"},
      {"format of a damaged directory", damaged, true, 0, {"format", "--yes"}, CLI_OK, "", ""},
      {"ls of a damaged directory", damaged, true, 0, {"ls"}, CLI_NO_PLAYER, "", ""},
      {"ls through noise", nullptr, false, 20000, {"ls", "-1"}, CLI_OK, "", "a.mp3\nb.mp3\n"},
      // A link that never brings the directory the same twice is the link's
      // fault: format erases nothing.
      {"format through a link that never settles",
       nullptr,
       false,
       100,
       {"format", "--yes"},
       CLI_NO_PLAYER,
       "zuna: the directory reads differently each time: the link (cable, port or link mode) is "
       "at fault, not the directory\n",
       ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    WUBO_open_port(0x378);  // detection of a damaged player ends on the last base
    cRio->Initialize();
    ASSERT_TRUE(cRio->TxDirectory());
    seed_player({{"a.mp3", 70000}, {"b.mp3", 5}});
    if (c.damage) edit(c.damage, c.raw);
    player_.faults.noise = c.noise;
    const CDirHeader before = [] {
      (void)cRio->RxDirectory();
      return cRio->m_cDirBlock.m_cDirHeader;
    }();
    player_.reset_counters();
    Result r = cli(c.words);
    EXPECT_EQ(c.status, r.status) << r.err;
    if (!c.err.empty()) {
      EXPECT_EQ(c.err, r.err);
    }
    if (!c.out.empty()) {
      EXPECT_EQ(c.out, r.out);
    }
    player_.faults.noise = 0;
    WUBO_open_port(0x378);  // a failed detection ends on the last base
    if (c.words[0] == "rm") {
      // Nothing freed: the header is as it was, its free count never past the player's.
      ASSERT_TRUE(cRio->RxDirectory());
      EXPECT_EQ(before.m_usCount32KBlockRemaining,
                cRio->m_cDirBlock.m_cDirHeader.m_usCount32KBlockRemaining);
    }
    if (c.words[0] == "format" && c.status == CLI_OK) {
      // Nothing asked about a salvage or a kept copy: the directory is to go.
      EXPECT_EQ("", r.err);
      EXPECT_TRUE(stored_names().empty());
    } else if (c.words[0] == "format") {
      EXPECT_EQ((std::vector<std::string>{"a.mp3", "b.mp3"}), stored_names());
    }
  }
}

TEST_F(CliTest, OnePlayOrderBuilderForOrderAndSync) {
  // A foreign directory may hold one name twice: rows a, b, a, c.
  const char *rows[] = {"a", "b", "a", "c"};
  n_files = 4;
  for (int i = 0; i < 4; i++) snprintf(name[i], sizeof name[i], "%s", rows[i]);
  struct Case {
    std::vector<std::string> names;
    std::vector<int> order;
    bool differs;
    const char *err;
  } cases[] = {
      {{}, {0, 1, 2, 3}, false, ""},
      {{"a", "b"}, {0, 1, 2, 3}, false, ""},
      {{"c", "a"}, {3, 0, 1, 2}, true, ""},
      {{"a", "a", "c"}, {0, 2, 3, 1}, true, ""},  // each name its first unused row
      {{"b", "b"}, {1, 0, 2, 3}, true, "zuna: \"b\" is named twice\n"},
      {{"zz", "c"}, {3, 0, 1, 2}, true, "zuna: file 'zz' not present on device\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.names.size());
    g_cli_failed = false;
    std::vector<int> order;
    testing::internal::CaptureStderr();
    const bool differs = cli_play_order(c.names, &order);
    EXPECT_EQ(c.err, testing::internal::GetCapturedStderr());
    EXPECT_EQ(c.order, order);
    EXPECT_EQ(c.differs, differs);
    EXPECT_EQ(*c.err != 0, g_cli_failed);
  }
  g_cli_failed = false;
}

struct SyncCase {
  const char *what;
  std::vector<std::pair<std::string, int>> player;  // name, seed of its content
  const char *actions;
  long blocks;  // written, directory stores included
};

TEST_F(CliFilesTest, SyncKeepsDeletesUploadsAndOrdersWithTheFewestTransfers) {
  // The songs: s1 (3 blocks), s2 (1), s3 (2), in this order in a playlist.
  const std::vector<std::pair<std::string, size_t>> songs = {
      {"s1.mp3", 70000}, {"s2.mp3", 1000}, {"s3.mp3", 40000}};
  const SyncCase cases[] = {
      {"empty", {}, "upload s1.mp3\nupload s2.mp3\nupload s3.mp3\n", 3 + 1 + 2 + 3},
      {"superset",
       {{"x.mp3", 7}, {"s1.mp3", 1}, {"s2.mp3", 2}, {"s3.mp3", 3}},
       "keep s1.mp3\nkeep s2.mp3\nkeep s3.mp3\ndelete x.mp3\n",
       1},
      {"subset", {{"s2.mp3", 2}}, "keep s2.mp3\nupload s1.mp3\nupload s3.mp3\norder\n", 3 + 2 + 3},
      {"reordered",
       {{"s3.mp3", 3}, {"s1.mp3", 1}, {"s2.mp3", 2}},
       "keep s1.mp3\nkeep s2.mp3\nkeep s3.mp3\norder\n",
       1},
      {"changed",
       {{"s1.mp3", 1}, {"s2.mp3", 5}, {"s3.mp3", 3}},
       "keep s1.mp3\nkeep s3.mp3\ndelete s2.mp3\nupload s2.mp3\norder\n",
       1 + 1 + 1 + 1},
      {"same",
       {{"s1.mp3", 1}, {"s2.mp3", 2}, {"s3.mp3", 3}},
       "keep s1.mp3\nkeep s2.mp3\nkeep s3.mp3\n",
       0},
  };
  for (const SyncCase &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(CLI_OK, cli({"format", "--yes"}).status);
    std::filesystem::create_directories(root_ + "/stage");
    for (auto &[n, seed] : c.player) {
      size_t bytes = n == "x.mp3" ? 100 : songs[n[1] - '1'].second;
      make_file("stage/" + n, bytes, seed);
      std::string dos = "c:/stage/" + n;
      ASSERT_TRUE(cRio->TxFile(dos.data(), nullptr)) << last_error;
    }
    ASSERT_TRUE(cRio->TxDirectory());
    int seed = 1;
    for (auto &[n, bytes] : songs) make_file("music/" + n, bytes, seed++);
    std::ofstream(music("list.m3u")) << "s1.mp3\ns2.mp3\ns3.mp3\n";
    blocks_written();

    Result dry = cli({"sync", "--as-is", "--dry-run", music("list.m3u")});
    EXPECT_EQ(CLI_OK, dry.status) << dry.err;
    EXPECT_EQ(0, blocks_written());
    Result r = cli({"sync", "--as-is", music("list.m3u")});
    EXPECT_EQ(CLI_OK, r.status) << r.err;
    EXPECT_EQ(c.actions, dry.out);
    EXPECT_EQ(0u, r.out.find(c.actions)) << r.out;
    EXPECT_EQ(c.blocks, blocks_written());
    EXPECT_EQ((std::vector<std::string>{"s1.mp3", "s2.mp3", "s3.mp3"}), stored_names());
    // The result is the songs, byte for byte, and a second sync does nothing.
    r = cli({"get", "--all", "--force", "-C", root_ + "/out"});
    for (auto &[n, bytes] : songs) EXPECT_EQ(read_file(music(n)), read_file(root_ + "/out/" + n));
    blocks_written();
    r = cli({"sync", "--as-is", music("list.m3u")});
    EXPECT_NE(std::string::npos, r.out.find("0 blocks sent, 0 directory stores")) << r.out;
    EXPECT_EQ(0, blocks_written());
    std::filesystem::remove_all(root_ + "/stage");
  }
}

TEST_F(CliFilesTest, SyncChangesNothingWhenASongCannotBeRead) {
  seed_player({{"a.mp3", 10}, {"b.mp3", 10}});
  make_file("music/a.mp3", 10, 1);
  std::ofstream(music("list.m3u")) << "a.mp3\nb.mp3\n";  // b.mp3 is not on the disk
  blocks_written();
  std::filesystem::create_directories(root_ + "/empty");  // a mount point, not mounted
  std::ofstream(music("none.m3u")) << "#EXTM3U\n";
  for (const std::string &arg :
       {music("list.m3u"), root_ + "/no such dir", root_ + "/empty", music("none.m3u")}) {
    SCOPED_TRACE(arg);
    Result r = cli({"sync", "--as-is", arg});
    EXPECT_EQ(CLI_FAILED, r.status);
    EXPECT_NE(std::string::npos, r.err.find("zuna: nothing changed")) << r.err;
    EXPECT_EQ(0, blocks_written());
    EXPECT_EQ((std::vector<std::string>{"a.mp3", "b.mp3"}), stored_names());
  }
}

TEST_F(CliFilesTest, SyncCountsOnlyTheUploadsThatWereStored) {
  // Block 2, b.mp3's, keeps nothing: read back, its upload fails, and the
  // summary must not count it; the order is stored without it, said once.
  make_file("music/a.mp3", 10, 1);
  make_file("music/b.mp3", 10, 2);
  player_.faults.weak = 2;
  Result r = cli({"sync", "--as-is", "--verify", root_ + "/music"});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_NE(std::string::npos,
            r.out.find("0 kept, 0 deleted, 1 uploaded: 2 blocks sent, 1 directory stores\n"))
      << r.out;
  EXPECT_EQ("zuna: too many retries for tx block: it does not read back as written\n", r.err);
  EXPECT_EQ((std::vector<std::string>{"a.mp3"}), stored_names());
}

TEST_F(CliFilesTest, SyncChecksEveryUploadFirstAndSkipsWhatCanNeverBeStored) {
  // The player holds b.mp3 and old.mp3; the folder a.mp3, a b.mp3 of 2
  // bytes, an empty file, a playlist and names of 100 and 130 bytes.
  seed_player({{"b.mp3", 5000}, {"old.mp3", 5000}});
  const std::string n100 = std::string(96, 'n') + ".mp3", n130 = std::string(126, 'm') + ".mp3";
  // Names longer than the player keeps go shortened, the cut marked.
  const std::string short100 = std::string(94, 'n') + "~.mp3",
                    short130 = std::string(94, 'm') + "~.mp3";
  make_file("music/a.mp3", 10, 1);
  make_file("music/b.mp3", 2, 2);
  make_file("music/empty.mp3", 0, 3);
  make_file("music/" + n100, 10, 4);
  make_file("music/" + n130, 10, 5);
  std::ofstream(music("list.m3u")) << "a.mp3\n";  // a playlist among the songs
  const std::string plan = "skip " + music("list.m3u") +
                           ": a playlist, not a song (name it to sync its songs)\n"
                           "skip b.mp3: too short for the device (4 bytes at least)\n"
                           "skip empty.mp3: too short for the device (4 bytes at least)\n"
                           "delete old.mp3\n"
                           "upload a.mp3\n"
                           "upload " +
                           short130 + " from " + music(n130) +
                           "\n"
                           "upload " +
                           short100 + " from " + music(n100) +
                           "\n"
                           "order\n";
  blocks_written();
  Result dry = cli({"sync", "--as-is", "--dry-run", root_ + "/music"});
  EXPECT_EQ(CLI_OK, dry.status) << dry.err;
  EXPECT_EQ(plan, dry.out);
  EXPECT_EQ(0, blocks_written());
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run);
    Result r = cli({"sync", "--as-is", root_ + "/music"});
    EXPECT_EQ(CLI_OK, r.status) << r.err;
    EXPECT_EQ("", r.err);
    // The player's own b.mp3 stays: the PC's cannot take its place.
    EXPECT_EQ((std::vector<std::string>{"a.mp3", short130, short100, "b.mp3"}), stored_names());
    if (run == 0) {
      EXPECT_EQ(0u, r.out.find(plan)) << r.out;
    } else {
      EXPECT_EQ(std::string::npos, r.out.find("\nupload ")) << r.out;
    }
  }
}

TEST_F(CliFilesTest, SyncOfADirectoryTakesTheDiskPanelsOrderAndChecksTheFitFirst) {
  make_file("music/B.mp3", 10, 1);
  make_file("music/a.mp3", 10, 2);
  make_file("music/c.mp3", 10, 3);
  Result r = cli({"sync", "--as-is", root_ + "/music"});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ((std::vector<std::string>{"a.mp3", "B.mp3", "c.mp3"}), stored_names());

  make_file("music/huge.mp3", 1100L * 32768, 4);
  blocks_written();
  r = cli({"sync", "--as-is", root_ + "/music"});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_NE(std::string::npos, r.err.find("not enough memory on device to upload 'huge.mp3'"))
      << r.err;
  EXPECT_EQ(0, blocks_written());
  EXPECT_EQ(3u, stored_names().size());
}

// ---- check, salvage, --restore, --verify ----

// Erases block 0, as a cut at the start of its rewrite leaves it.
void lose_directory(EmulatedPlayer &p) {
  for (uint32_t n = 0; n < 64; n++) memset(p.page(n), 0xFF, EmulatedPlayer::PAGE_BYTES);
}

TEST_F(CliFilesTest, CheckSaysOkOrTheWrongBlocksPerFile) {
  seed_player({{"a.mp3", 40000}, {"b.mp3", 5}});  // blocks 1-2 and 3
  Result r = cli({"check"});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ(
      "directory: ok\na.mp3: blocks sound, not an MPEG audio stream\nb.mp3: blocks sound, not an "
      "MPEG audio stream\n",
      r.out);

  player_.page(2 * 64 + 7)[100] ^= 0x10;  // a's second block: one bit on its flash
  r = cli({"check"});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ(
      "directory: ok\na.mp3: block 2: wrong checksum\nb.mp3: blocks sound, not an MPEG audio "
      "stream\n",
      r.out);

  // A block marked in use that no file holds.
  ASSERT_TRUE(cRio->RxDirectory());
  cRio->m_cDirBlock.m_auc32KBlockUsed[9] = 0x00;
  ASSERT_TRUE(cRio->TxDirectory());
  player_.page(2 * 64 + 7)[100] ^= 0x10;
  r = cli({"check"});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ(
      "directory: block 9 is marked in use but no file holds it\na.mp3: blocks sound, not an MPEG "
      "audio stream\nb.mp3: blocks sound, not an MPEG audio stream\n",
      r.out);
}

TEST_F(CliFilesTest, PutAndSyncSendASongsAudioAndRefuseWhatThePlayerCannotPlay) {
  const std::string tone = test_mp3_tone(2.0, 128);
  ASSERT_FALSE(tone.empty());
  drive_.put("music/tagged.mp3", tone);
  TestTags tags;
  tags.artist = "Ann";
  tags.title = "Intro";
  tags.picture_bytes = 200 * 1024;  // 7 blocks of a cover
  tags.id3v1 = true;
  tags.ape = true;
  ASSERT_EQ(1, test_tag_mp3(music("tagged.mp3"), tags));
  const std::vector<uint8_t> pc = drive_.get("music/tagged.mp3");
  TestFrames at320;
  at320.kbps = 320;
  drive_.put("music/loud.mp3", test_mpeg_frames(at320));
  drive_.put("music/x.mp3", "a text file, named as music");

  Result r = cli({"put", "--no-convert", music("tagged.mp3"), music("loud.mp3"), music("x.mp3")});
  EXPECT_EQ(CLI_FAILED, r.status);
  // Each is named as it was typed.
  EXPECT_TRUE(has(r.err, "zuna: " + music("loud.mp3") +
                             ": 320 kbit/s is above what the player plays: not copied\n"))
      << r.err;
  EXPECT_TRUE(has(r.err, "zuna: " + music("x.mp3") + " is not an MPEG audio stream: not copied\n"))
      << r.err;
  EXPECT_EQ((std::vector<std::string>{"tagged.mp3"}), stored_names());
  // The player holds the audio frames alone, and the PC file is as it was.
  ASSERT_TRUE(cRio->RxDirectory());
  const CDirEntry &e = cRio->m_cDirBlock.m_acDirEntry[0];
  EXPECT_EQ((int32_t)tone.size(), +e.m_lSize);
  EXPECT_EQ((tone.size() + 32767) / 32768, +e.m_usCount32KBlock);
  for (int i = 0; i < 4; i++) EXPECT_EQ((unsigned char)tone[3 - i], e.m_aucProperty[i]) << i;
  EXPECT_TRUE(drive_.get("music/tagged.mp3") == pc);
  r = cli({"get", "tagged.mp3", "-C", root_ + "/out"});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  std::vector<uint8_t> back = drive_.get("out/tagged.mp3");
  EXPECT_TRUE(std::string(back.begin(), back.end()) == tone);

  // A sync of the folder finds the same file by its audio: nothing is sent
  // (the refused files make it change nothing, and say so).
  std::filesystem::remove(music("loud.mp3"));
  std::filesystem::remove(music("x.mp3"));
  r = cli({"sync", root_ + "/music"});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_TRUE(has(r.out, "1 kept, 0 deleted, 0 uploaded")) << r.out;

  // --keep-tags sends the bytes as they are; --as-is takes the text file.
  drive_.put("music/x.mp3", "a text file, named as music");
  r = cli({"put", "--replace", "--keep-tags", "--as-is", music("tagged.mp3"), music("x.mp3")});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  ASSERT_TRUE(cRio->RxDirectory());
  EXPECT_EQ((int32_t)pc.size(), +cRio->m_cDirBlock.m_acDirEntry[0].m_lSize);
  EXPECT_EQ((std::vector<std::string>{"tagged.mp3", "x.mp3"}), stored_names());
}

// A folder stands for its songs: the files named as music or holding audio
// (a macOS "._" file of no audio aside), in name order, its subfolders' with
// -r; the others stay on the PC and the sync lists them as skipped. The
// player's names are one list: two songs of one name in two album folders
// are one too many, and the later one is left.
TEST_F(CliFilesTest, AFolderStandsForItsSongsInNameOrder) {
  drive_.put("music/b.mp3", test_song(10000, 1));
  drive_.put("music/A.mp3", test_song(7000, 2));
  drive_.put("music/track", test_song(8500, 3));  // no music name, audio inside
  make_file("music/cover.jpg", 5000, 4);
  make_file("music/rip.log", 300, 5);
  // A Mac's data of b.mp3 beside it: no song, whatever its name ends in.
  drive_.put("music/._b.mp3",
             std::string("\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X", 16) + std::string(4000, '\0'));
  std::ofstream(music("list.m3u")) << "b.mp3\n";
  drive_.put("music/CD1/01.mp3", test_song(5500, 6));
  drive_.put("music/CD1/02.mp3", test_song(5800, 7));
  drive_.put("music/CD2/01.mp3", test_song(6100, 8));
  drive_.put("music/CD2/03.mp3", test_song(6400, 9));
  make_file("music/CD2/back.jpg", 900, 10);
  // A link to a folder is not followed: this one leads back up.
  std::filesystem::create_directory_symlink("..", music("CD2/up"));
  std::filesystem::create_directories(music("art"));
  make_file("music/art/front.png", 700, 11);
  const std::string m = root_ + "/music";
  const std::string skipped =
      "skip " + m + "/._b.mp3: not music\nskip " + m + "/cover.jpg: not music\nskip " + m +
      "/list.m3u: a playlist, not a song (name it to sync its songs)\nskip " + m +
      "/rip.log: not music\n";

  const struct {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> stored;
    std::string out;  // the start of stdout
    std::string err;
  } cases[] = {
      {{"sync", m}, CLI_OK, {"A.mp3", "b.mp3", "track"}, skipped + "upload A.mp3\n", ""},
      {{"sync", "--dry-run", m + "/"},
       CLI_OK,
       {},
       skipped + "upload A.mp3\nupload b.mp3\nupload track\n",
       ""},
      // Two folders' 01.mp3: the second is stored as "01 (2).mp3".
      {{"sync", "-r", m},
       CLI_OK,
       {"A.mp3", "b.mp3", "track", "01.mp3", "02.mp3", "01 (2).mp3", "03.mp3"},
       skipped + "skip " + m + "/art/front.png: not music\nskip " + m +
           "/CD2/back.jpg: not music\nskip " + m + "/CD2/up: a link to a folder, not followed\n" +
           "upload A.mp3\n",
       ""},
      {{"put", m}, CLI_OK, {"A.mp3", "b.mp3", "track"}, "", ""},
      {{"put", "--recursive", m + "/CD2", m + "/CD1"},
       CLI_OK,
       {"01.mp3", "03.mp3", "01 (2).mp3", "02.mp3"},
       "",
       "zuna: '" + m + "/CD1/01.mp3' is stored as '01 (2).mp3'\n"},
      {{"put", m + "/art"},
       CLI_FAILED,
       {},
       "",
       "zuna: " + m + "/art: no music files in this folder\n"},
      {{"put", m + "/CD2"}, CLI_OK, {"01.mp3", "03.mp3"}, "", ""},
  };
  for (const auto &c : cases) {
    std::string line;
    for (const std::string &a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    ASSERT_TRUE(WUBO_reset_rio());
    Result r = cli(c.args);
    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_EQ(c.stored, stored_names());
    EXPECT_EQ(0u, r.out.find(c.out)) << r.out;
    EXPECT_EQ(c.err, r.err);
  }

  // A folder of album folders alone says where its songs are.
  Result r = cli({"put", root_});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ("zuna: " + root_ + ": no music files in this folder (-r takes its subfolders too)\n",
            r.err);
  // A sync finds its songs again as they are stored, the one it renamed
  // too: nothing is sent.
  ASSERT_TRUE(WUBO_reset_rio());
  ASSERT_EQ(CLI_OK, cli({"sync", "-r", m}).status);
  r = cli({"sync", "-r", m});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("keep 01 (2).mp3\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("7 kept, 0 deleted, 0 uploaded")) << r.out;
}

// A folder that cannot be read is said with the system's reason, status 1,
// and nothing changes: a sync takes none of its songs for gone. A fill
// says it too and takes the rest, as for any song it cannot read.
TEST_F(CliFilesTest, AFolderThatCannotBeReadIsSaidWithItsReasonAndNothingChanges) {
  make_song("music/cd1/a.mp3", 40000, 1);
  make_song("music/cd2/b.mp3", 40000, 2);
  make_song("music/J\u00f3ga/c.mp3", 40000, 3);
  const std::string m = root_ + "/music";
  ASSERT_EQ(CLI_OK, cli({"sync", "-r", m}).status);
  const std::vector<std::string> held = stored_names();
  ASSERT_EQ(3u, held.size());
  const std::string cd2 = m + "/cd2: the folder cannot be read: Permission denied\n";
  const struct {
    std::vector<std::string> words;
    const char *failing;  // the folder whose reading fails
    std::string err;      // the line said
    int status;
  } cases[] = {
      {{"sync", "-r", m}, "/music/cd2", cd2, CLI_FAILED},
      {{"sync", "-r", "--dry-run", m}, "/music/cd2", cd2, CLI_FAILED},
      {{"put", "-r", m + "/"}, "/music/cd2", cd2, CLI_FAILED},
      {{"put", m + "/cd2"}, "/music/cd2", cd2, CLI_FAILED},
      {{"info", m}, "/music/cd2", cd2, CLI_FAILED},
      {{"info", m},
       "/music/J\u00f3ga",
       m + "/J\u00f3ga: the folder cannot be read: Permission denied\n",
       CLI_FAILED},
      {{"fill", m}, "/music", m + ": the folder cannot be read: Permission denied\n", CLI_OK},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    dos::fail_searches_in(root_ + c.failing, EACCES);
    Result r = cli(c.words);
    dos::fail_searches_in("", 0);
    EXPECT_EQ(c.status, r.status);
    EXPECT_TRUE(has(r.err, "zuna: " + c.err)) << r.err;
    EXPECT_FALSE(has(r.err, "no music files")) << r.err;
    EXPECT_FALSE(has(r.out, "delete b.mp3")) << r.out;
    EXPECT_EQ(held, stored_names());
  }
}

TEST_F(CliFilesTest, InfoSaysWhatEachFileHoldsWithoutAPlayer) {
  DetachedBus::only(0x378, nullptr);  // no player: info needs none
  drive_.put("song.mp3", test_mp3_tone(2.0, 128));
  TestTags tags;
  tags.artist = "Ann";
  tags.title = "Intro";
  tags.album = "Live";
  tags.picture_bytes = 20000;
  tags.id3v1 = true;
  ASSERT_EQ(1, test_tag_mp3(drive_.host("song.mp3"), tags));
  TestFrames at320;
  at320.kbps = 320;
  drive_.put("loud.mp3", test_mpeg_frames(at320));
  drive_.put("x.mp3", "a text file, named as music");
  drive_.put("y.wma", "no stream the probe knows");
  const std::string song = drive_.host("song.mp3"), loud = drive_.host("loud.mp3"),
                    text = drive_.host("x.mp3"), wma = drive_.host("y.wma");

  Result r = cli({"info", song.c_str()});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_TRUE(has(r.out, "  format:  MPEG-1 Layer III, 44100 Hz, stereo, 128 kbit/s, 0:02\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "  tags:    Ann - Intro (Live)\n")) << r.out;
  EXPECT_TRUE(has(r.out, "the tags around them stay on the PC\n")) << r.out;
  EXPECT_TRUE(has(r.out, "  verdict: plays\n")) << r.out;

  r = cli({"info", song.c_str(), loud.c_str(), text.c_str(), "/nowhere/y.mp3"});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_TRUE(has(r.out, "  verdict: convert: 320 kbit/s is above what the player plays\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "  verdict: not audio: no MPEG audio frames in sync\n")) << r.out;
  EXPECT_TRUE(has(r.err, "/nowhere/y.mp3")) << r.err;
  // A format the probe does not know goes up converted by the ffmpeg program.
  r = cli({"info", wma.c_str()});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_TRUE(has(r.out, "  verdict: convert: a format only the ffmpeg program reads\n")) << r.out;
  EXPECT_TRUE(has(r.out, "  becomes: ")) << r.out;
  // A FLAC whose header says 2 s where it holds 1 s is damaged, not
  // converted; a tagged song after other data in a file not named as music
  // is not its audio, nor its tag the file's.
  ASSERT_EQ(1, test_write_sound(drive_.host("half.flac"), "flac", 1.0));
  ASSERT_EQ(1, test_flac_claim_length(drive_.host("half.flac"), 88200));
  drive_.put("inner.mp3", test_mpeg_frames(TestFrames()));
  TestTags inner_tags;
  inner_tags.artist = "Ann";
  inner_tags.title = "Inside";
  ASSERT_EQ(1, test_tag_mp3(drive_.host("inner.mp3"), inner_tags));
  const std::vector<uint8_t> inner = drive_.get("inner.mp3");
  drive_.put("doc.pdf",
             "%PDF-1.4\n" + std::string(3000, 'x') + std::string(inner.begin(), inner.end()));
  r = cli({"info", drive_.host("half.flac").c_str(), drive_.host("doc.pdf").c_str()});
  EXPECT_TRUE(has(r.out,
                  "  verdict: damaged: decoding stopped at 0:01 of 0:02 (its audio ends "
                  "early)\n"))
      << r.out;
  EXPECT_FALSE(has(r.out, "becomes: half.mp3")) << r.out;
  EXPECT_TRUE(has(r.out,
                  "doc.pdf\n  verdict: not audio: no audio at its start, and not named as "
                  "music\n"))
      << r.out;
  EXPECT_EQ(CLI_USAGE, cli({"info"}).status);
}

// info measures a song's loudness when asked (--loudness, or a level in
// effect, which an upload measures anyway), and else says what the library
// index knows of it: nothing is decoded for it.
TEST_F(CliFilesTest, InfoSaysEachSongsLoudnessWhenAskedOrKnown) {
  ASSERT_EQ(1, test_write_tone_at(drive_.host("quiet.flac"), "flac", 3, -30));
  ASSERT_EQ(1, test_write_tone_at(drive_.host("loud.wav"), "wav", 3, -8));
  drive_.put("x.mp3", "a text file, named as music");
  const std::string loud = drive_.host("loud.wav");
  Result r = cli({"info", "--loudness", drive_.host("quiet.flac").c_str(), loud,
                  drive_.host("x.mp3").c_str()});
  EXPECT_TRUE(has(r.out, ", 0:03\n  loudness: -30.0 LUFS, peak -30.0 dBTP\n")) << r.out;
  EXPECT_TRUE(has(r.out, "  loudness: -8.0 LUFS, peak -8.0 dBTP\n")) << r.out;
  // Nothing is said of a file that holds no audio.
  EXPECT_FALSE(has(r.out.substr(r.out.find("x.mp3")), "loudness")) << r.out;
  r = cli({"info", "--json", "--loudness", loud});
  EXPECT_TRUE(has(r.out, "\"loudness\":{\"lufs\":-8.000,\"peak_dbtp\":-8.000}")) << r.out;

  // Not asked, the index off: no line, no field.
  EXPECT_FALSE(has(cli({"info", loud}).out, "loudness"));
  EXPECT_FALSE(has(cli({"info", "--json", loud}).out, "loudness"));
  settings_read_text("zuna.conf", "level = track\n");
  EXPECT_TRUE(has(cli({"info", loud}).out, "  loudness: -8.0 LUFS, peak -8.0 dBTP\n"));
  settings_reset();

  // Known to the index: an upload's measure (the sample peak, as levelling
  // takes it first) is said by the next process as it is.
  library_index_enable(true);
  ASSERT_EQ(CLI_OK, cli({"put", "--level", "track", loud}).status);
  char why[256];
  ASSERT_EQ(1, library_index_save(why, sizeof why)) << why;
  library_index_reset();
  EXPECT_TRUE(has(cli({"info", loud}).out, "  loudness: -8.0 LUFS, sample peak -8.0 dBFS\n"));
  EXPECT_TRUE(has(cli({"info", "--json", loud}).out,
                  "\"loudness\":{\"lufs\":-8.000,\"peak_dbfs\":-8.000}"));
  // --loudness measures the true peak then, kept for the next one.
  EXPECT_TRUE(has(cli({"info", "--loudness", loud}).out, "peak -8.0 dBTP\n"));
  EXPECT_TRUE(has(cli({"info", loud}).out, "  loudness: -8.0 LUFS, peak -8.0 dBTP\n"));
  // The file changed: what the index knew of it is not said.
  ASSERT_EQ(1, test_write_tone_at(loud, "wav", 3, -20));
  EXPECT_FALSE(has(cli({"info", loud}).out, "loudness"));
  library_index_enable(false);
  library_index_reset();
}

TEST_F(CliFilesTest, CheckAndLsSayWhatThePlayerMakesOfEachStream) {
  TestFrames at320;
  at320.kbps = 320;
  at320.count = 100;
  const struct {
    const char *name;
    std::string bytes;
    const char *check, *ls;
  } songs[] = {
      {"song.mp3", test_mpeg_frames(TestFrames{1, 3, 128, 44100, 0, 1000, 0}), "ok 0:26 128k",
       "0:26  128k"},
      {"loud.mp3", test_mpeg_frames(at320),
       "blocks sound, 320 kbit/s is above what the player plays", "0:03  320k"},
      {"notes.txt", "some words", "blocks sound, not an MPEG audio stream", "   -     -"},
  };
  std::filesystem::create_directory(root_ + "/stage");
  for (const auto &s : songs) {
    drive_.put("stage/" + std::string(s.name), s.bytes);
    std::string path = "c:/stage/" + std::string(s.name);
    ASSERT_TRUE(cRio->TxFile(path.data(), nullptr)) << last_error;
  }
  ASSERT_TRUE(cRio->TxDirectory()) << last_error;
  Result r = cli({"check"});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  r = cli({"ls", "-l"});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  for (const auto &s : songs) {
    EXPECT_TRUE(has(cli({"check"}).out, std::string(s.name) + ": " + s.check + "\n")) << s.name;
    EXPECT_TRUE(has(r.out, std::string(s.ls) + " " + s.name + "\n")) << r.out;
  }
}

TEST_F(CliFilesTest, SalvageFindsTheFilesAndStoresThemOnlyWithYes) {
  seed_player({{"a.mp3", 40000}, {"b.mp3", 5}});
  lose_directory(player_);
  blocks_written();
  Result r = cli({"salvage"});
  EXPECT_EQ(CLI_NO_PLAYER, r.status);
  EXPECT_TRUE(has(r.err,
                  "2 file(s) found on Rio; 0 block(s) could not be placed in a file.\n"
                  "Store a new directory naming them RECOVERED-01.mp3 to RECOVERED-02.mp3 ? "
                  "no (--yes stores it)"))
      << r.err;
  EXPECT_EQ(0, blocks_written());

  r = cli({"salvage", "--yes"});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ("RECOVERED-01.mp3\nRECOVERED-02.mp3\n", r.out);
  EXPECT_EQ((std::vector<std::string>{"RECOVERED-01.mp3", "RECOVERED-02.mp3"}), stored_names());

  r = cli({"salvage"});
  EXPECT_EQ(CLI_OK, r.status);
  EXPECT_EQ("zuna: the player's directory is sound: nothing to salvage\n", r.err);
  // Any other command only names the way.
  lose_directory(player_);
  r = cli({"ls"});
  EXPECT_EQ(CLI_NO_PLAYER, r.status);
  EXPECT_TRUE(has(r.err, "no (the salvage command looks for them)")) << r.err;
}

TEST_F(CliFilesTest, RestoreStoresTheKeptDirectory) {
  ScopedStateHome state(root_ + "/state");
  kept_enable("/players/cli.img");
  seed_player({{"a.mp3", 40000}});
  ASSERT_TRUE(cRio->RxDirectory());
  ASSERT_EQ(1, kept_write(*cRio));  // as a store cut after it began leaves it
  lose_directory(player_);
  Result r = cli({"ls"});
  EXPECT_EQ(CLI_NO_PLAYER, r.status);
  EXPECT_TRUE(has(r.err, "A copy is kept on this PC. Restore it ? no (--restore restores it)"))
      << r.err;
  CliOptions o = fast();
  o.common.restore = true;
  r = cli({"ls", "-1"}, o);
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ("a.mp3\n", r.out);
  EXPECT_EQ(0, kept_find(*cRio, nullptr));
  kept_disable();
}

// The answer and the hint follow the question's identifier: a question
// reworded, or worded as another one, is answered the same.
TEST(CliAskTest, QuestionsAreAnsweredByTheirIdentifierNotTheirText) {
  struct Case {
    Question which;
    bool restore, salvage, yes;
    const char *said;
    bool failed;
  };
  const Case cases[] = {
      {QUESTION_RESTORE_KEPT, true, false, false, "yes", false},
      {QUESTION_RESTORE_KEPT, false, true, true, "no (--restore restores it)", false},
      {QUESTION_LOOK_FOR_FILES, false, true, false, "yes", false},
      {QUESTION_LOOK_FOR_FILES, true, false, true, "no (the salvage command looks for them)",
       false},
      {QUESTION_STORE_FOUND, false, false, true, "yes", false},
      {QUESTION_STORE_FOUND, true, true, false, "no (--yes stores it)", true},
      {QUESTION_DELETE_OLD_FIRST, true, true, false, "no (asked on a terminal; or rm it first)",
       true},
  };
  for (const char *text : {"Reworded ?", "Rio directory was not stored completely. Restore it ?",
                           "Rio directory is damaged. Look for the files ?"}) {
    for (const Case &c : cases) {
      g_cli = CliOptions();
      g_cli.common.restore = c.restore;
      g_cli_salvage = CliSalvage();
      g_cli_salvage.on = c.salvage;
      g_cli_salvage.yes = c.yes;
      g_cli_failed = false;
      testing::internal::CaptureStderr();
      int got = cli_ask(c.which, text);
      std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(std::string("zuna: ") + text + " " + c.said + "\n", err) << c.which;
      EXPECT_EQ(strcmp(c.said, "yes") == 0, got != 0) << c.which << " " << text;
      EXPECT_EQ(c.failed, g_cli_failed) << c.which << " " << text;
      EXPECT_EQ(c.which == QUESTION_LOOK_FOR_FILES, g_cli_salvage.asked) << c.which;
    }
  }
  g_cli = CliOptions();
  g_cli_salvage = CliSalvage();
  g_cli_failed = false;
}

TEST_F(CliFilesTest, PutVerifyReadsEachBlockBack) {
  // The link's counters run for the process: the tests before this one count too.
  const long resends = cRio->m_lTxResends;
  std::string a = make_file("a.mp3", 40000);
  Result r = cli({"put", "--as-is", "--verify", a});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ(resends, cRio->m_lTxResends);
  EXPECT_EQ(0, cRio->m_iVerify);  // for this command only
  // A block that keeps nothing: sent three times, then refused.
  player_.faults.weak = 3;
  std::string b = make_file("b.mp3", 40000, 2);  // blocks 3 and 4
  r = cli({"put", "--as-is", "--verify", b});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_TRUE(has(r.err, "too many retries for tx block: it does not read back as written"))
      << r.err;
  EXPECT_EQ(resends + 3, cRio->m_lTxResends);
  EXPECT_EQ((std::vector<std::string>{"a.mp3"}), stored_names());
  // Without --verify it goes, and only a check finds it.
  r = cli({"put", "--as-is", b});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  r = cli({"check"});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_TRUE(has(r.out, "b.mp3: block 1: wrong checksum")) << r.out;
}

}  // namespace
