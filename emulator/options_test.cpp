// zuna-emu's command line: every option, its defaults and its errors.
#include "emulator/options.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/test_support.h"

namespace {

// Runs emu_parse_options through parse(), which builds an argv and hands back the return code, the
// options and the message together. One test walks a table of good and bad lines, two check the
// stored values, and a fixture covers the default image path. Outside the fixture, the lines
// expected to succeed name an --image, which keeps the parser from creating a directory under the
// user's real home.
struct Parsed {
  int rc;
  EmuOptions o;
  std::string text;
};

Parsed parse(std::vector<const char *> args) {
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>("zuna-emu"));
  for (const char *a : args) argv.push_back(const_cast<char *>(a));
  // argv ends in a null pointer as in main; argc leaves it out, hence size() - 1 below.
  argv.push_back(nullptr);
  Parsed p;
  // Larger than EMU_MESSAGE_MAX, so the help text fits.
  char err[4096] = "";
  p.rc = emu_parse_options(static_cast<int>(argv.size() - 1), argv.data(), &p.o, err, sizeof err);
  p.text = err;
  return p;
}

TEST(EmuOptions, ParsesEveryOptionAndRejectsBadOnes) {
  // A null text skips the message check. The value 888 is 0x378 in decimal (3 * 256 + 7 * 16 + 8),
  // so both notations must be accepted.
  struct Case {
    std::vector<const char *> args;
    int rc;
    const char *text;  // part of the message, for rc 0 and 2
  } cases[] = {
      {{"--image", "/x/p.img"}, 1, nullptr},
      {{"--image=/x/p.img", "--base", "0x3BC"}, 1, nullptr},
      {{"--image", "/x/p.img", "--base=0x278", "--timing", "instant"}, 1, nullptr},
      {{"--image", "/x/p.img", "--base", "888"}, 1, nullptr},
      {{"--image", "/x/p.img", "--fault", "flaky:3", "--fault=cut:9"}, 1, nullptr},
      {{"--image", "/x/p.img", "--fault", "noise:1000", "--fault=weak:0"}, 1, nullptr},
      {{"--image", "/x", "--fault", "noise:0"}, 0, "--fault: fault 'noise:0'"},
      {{"--image"}, 0, "option --image needs a value"},
      {{"--image", ""}, 0, "--image needs a file name"},
      {{"--image", "/x", "--base", "0x379"}, 0, "--base '0x379' is not one of"},
      {{"--image", "/x", "--base", "0x378junk"}, 0, "--base '0x378junk'"},
      {{"--image", "/x", "--base", "-0x378"}, 0, "--base '-0x378'"},
      {{"--image", "/x", "--timing", "fast"}, 0, "--timing 'fast' is neither"},
      {{"--image", "/x", "--fault", "boom"}, 0, "--fault: unknown fault 'boom'"},
      {{"--image", "/x", "--fault", "flaky:0"}, 0, "--fault: fault 'flaky:0'"},
      {{"--bogus"}, 0, "unknown option '--bogus'"},
      {{"--bogus=1"}, 0, "unknown option '--bogus=1'"},
      {{"--uhs=1"}, 0, "option --uhs takes no value"},
      {{"--help=yes"}, 0, "--help takes no value"},
      {{"--help"}, 2, "--timing MODE"},
      {{"--image", "/x", "--version"}, 2, "zuna-emu 0.1.0"},
  };
  for (const Case &c : cases) {
    Parsed p = parse(c.args);
    std::string line = c.args.empty() ? "" : c.args[0];
    EXPECT_EQ(c.rc, p.rc) << line << ": " << p.text;
    if (c.text) {
      EXPECT_NE(std::string::npos, p.text.find(c.text)) << line << ": " << p.text;
    }
    if (c.rc == 0) {
      // rfind with position 0 can match only at the start, so this checks the prefix. Only errors
      // must fit on one line; the help text has many.
      EXPECT_EQ(0u, p.text.rfind("zuna-emu: ", 0)) << p.text;
      EXPECT_EQ(std::string::npos, p.text.find('\n')) << "one line: " << p.text;
    }
  }
}

TEST(EmuOptions, TheOptionsEndAtTheCommand) {
  Parsed p = parse(
      {"--image", "/x/p.img", "--uhs", "--quiet", "--base", "0x278", "ls", "-1", "--image", "/y"});
  ASSERT_EQ(1, p.rc) << p.text;
  // Counting from the program name at 0, "ls" is argv[7]. The --image /y after it belongs to the
  // command, so the image must remain /x/p.img.
  EXPECT_EQ(7, p.o.command);
  EXPECT_STREQ("/x/p.img", p.o.image);
  EXPECT_TRUE(p.o.common.uhs);
  EXPECT_TRUE(p.o.common.quiet);
  EXPECT_TRUE(p.o.common.base != 0);
  EXPECT_EQ(0x278, p.o.base);

  // A second parse in the same test also shows that nothing is left over from the first, neither
  // in getopt nor in the options.
  p = parse({"--image", "/x/p.img"});
  EXPECT_EQ(0, p.o.command);
  EXPECT_FALSE(p.o.common.base != 0 || p.o.common.uhs || p.o.common.quiet);
}

TEST(EmuOptions, ValuesLandInTheOptions) {
  Parsed p = parse({"--image", "/x/p.img"});
  EXPECT_STREQ("/x/p.img", p.o.image);
  EXPECT_EQ(0x378, p.o.base);
  EXPECT_TRUE(p.o.real_timing);
  // Without --fault, flaky rests at 0 but cut at -1.
  EXPECT_EQ(0, p.o.faults.flaky);
  EXPECT_EQ(-1, p.o.faults.cut);

  // Repeats both --timing and --image, where the last one wins, and gives three faults, which must
  // all be kept. The base is in lower-case hex here.
  p = parse({"--image=/y.img", "--base", "0x3bc", "--timing=instant", "--fault", "flaky:3",
             "--fault", "cut:9", "--fault", "unplugged", "--timing", "real", "--image", "/z.img"});
  ASSERT_EQ(1, p.rc) << p.text;
  EXPECT_STREQ("/z.img", p.o.image);
  EXPECT_EQ(0x3BC, p.o.base);
  EXPECT_TRUE(p.o.real_timing);
  EXPECT_EQ(3, p.o.faults.flaky);
  EXPECT_EQ(9, p.o.faults.cut);
  EXPECT_TRUE(p.o.faults.unplugged);
}

// Saves both environment variables before each test and puts them back afterwards, so a test may
// set or unset them freely without affecting later ones.
class DefaultImage : public ::testing::Test {
 protected:
  void SetUp() override {
    save("XDG_DATA_HOME", &xdg_);
    save("HOME", &home_);
  }
  void TearDown() override {
    restore("XDG_DATA_HOME", xdg_);
    restore("HOME", home_);
  }
  // The leading "=" tells a variable that is set but empty (saved as "=") from one that is not set
  // (saved as ""). restore() relies on this and skips that first character.
  static void save(const char *name, std::string *v) {
    const char *s = getenv(name);
    *v = s ? std::string("=") + s : "";
  }
  static void restore(const char *name, const std::string &v) {
    if (v.empty())
      unsetenv(name);
    else
      setenv(name, v.c_str() + 1, 1);
  }
  static bool is_dir(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  // Must stay declared before dir, whose initializer calls tmp_.root(); members are initialised in
  // declaration order.
  TempDir tmp_;
  const std::string dir = tmp_.root();
  std::string xdg_, home_;
};

TEST_F(DefaultImage, UsesXdgDataHomeThenHomeAndCreatesTheDirectory) {
  // Nothing has created "data" yet, so the parser has to make both it and "zuna" below it.
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  Parsed p = parse({});
  ASSERT_EQ(1, p.rc) << p.text;
  EXPECT_EQ(dir + "/data/zuna/player.img", p.o.image);
  EXPECT_TRUE(is_dir(dir + "/data/zuna"));

  setenv("XDG_DATA_HOME", "relative/path", 1);  // not absolute: ignored
  setenv("HOME", (dir + "/home").c_str(), 1);
  p = parse({"--timing", "instant"});
  ASSERT_EQ(1, p.rc) << p.text;
  EXPECT_EQ(dir + "/home/.local/share/zuna/player.img", p.o.image);
  EXPECT_TRUE(is_dir(dir + "/home/.local/share/zuna"));

  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  // With neither variable set there is no place for an image, so an otherwise valid empty command
  // line fails.
  p = parse({});
  EXPECT_EQ(0, p.rc);
  EXPECT_NE(std::string::npos, p.text.find("use --image FILE")) << p.text;

  // A file where the directory should be.
  setenv("XDG_DATA_HOME", (dir + "/data/zuna/player.img.d").c_str(), 1);
  // Opening for writing works because the first part of this test created data/zuna. XDG_DATA_HOME
  // now names a regular file, so no "zuna" directory can be made below it.
  FILE *f = fopen((dir + "/data/zuna/player.img.d").c_str(), "w");
  ASSERT_NE(nullptr, f);
  fclose(f);
  p = parse({});
  EXPECT_EQ(0, p.rc);
  EXPECT_NE(std::string::npos, p.text.find("cannot create directory")) << p.text;
}

}  // namespace
