// The settings file, the options over it, and what the commands and the
// screen take from them.
#include "app/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/cli_testutil.h"
#include "app/commands.h"
#include "app/commands_testutil.h"
#include "audio/probe.h"
#include "audio/test_audio.h"
#include "platform/test_support.h"
#include "session/session.h"

namespace {

// The settings are globals of the process, so each test puts them back to keep its values out of
// the next one.
class SettingsTest : public ::testing::Test {
 protected:
  void TearDown() override { settings_reset(); }
  // The line is 0 unless given, as it is for a setting that comes from the default or from an
  // option.
  static void expect(SettingId id, int value, SettingSource source, int line = 0) {
    const Setting s = setting_entry(id);
    EXPECT_EQ(s.value, value) << setting_key(id);
    EXPECT_EQ(s.source, source) << setting_key(id);
    EXPECT_EQ(s.line, line) << setting_key(id);
  }
};

TEST_F(SettingsTest, TheFileSetsEachKeyAndNamesTheLinesItCannotUse) {
  settings_read_text("zuna.conf",
                     "# my choices\n"
                     "bitrate = 192\n"
                     "  min-bitrate=64   # the least a fit takes\n"
                     "level = Album\r\n"
                     "fill = fresh\n"
                     "keep-tags = yes\n"
                     "link = uhs\n"
                     "\n"
                     "bitrat = 1\n"
                     "level: track\n"
                     "fill = random\n"
                     "bitrate = fit");
  expect(SETTING_BITRATE, BITRATE_FIT, SOURCE_FILE, 12);  // the later line
  expect(SETTING_MIN_BITRATE, 64, SOURCE_FILE, 3);
  expect(SETTING_LEVEL, LEVEL_ALBUM, SOURCE_FILE, 4);
  expect(SETTING_FILL, FILL_ALBUM, SOURCE_DEFAULT);  // a bad value after a good one
  expect(SETTING_KEEP_TAGS, 1, SOURCE_FILE, 6);
  expect(SETTING_LINK, LINK_UHS, SOURCE_FILE, 7);
  EXPECT_EQ(settings_problems(),
            (std::vector<std::string>{
                "zuna.conf:9: unknown key 'bitrat'",
                "zuna.conf:10: 'level: track' is not key = value",
                "zuna.conf:11: fill takes album, shuffle or fresh, not 'random': album is used",
            }));
}

TEST_F(SettingsTest, EachKeyRefusesWhatItDoesNotTakeAndKeepsItsDefault) {
  // `problem` is only the start of the expected message, without the "f:1: " before it, so a case
  // may stop early, as "bitrate takes 32," does.
  const struct {
    const char *line, *problem;
  } cases[] = {
      {"bitrate = 320",
       "bitrate takes 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, or "
       "fit, not '320': 128 is used"},
      {"bitrate = 128k", "bitrate takes 32,"},
      {"bitrate = 4294967424", "bitrate takes 32,"},  // 128 plus 2^32
      {"min-bitrate = fit",
       "min-bitrate takes 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224 or 256, not 'fit': "
       "96 is used"},
      {"level = loud", "level takes off, track or album, not 'loud': off is used"},
      {"level =", "level takes off, track or album, not '': off is used"},
      {"keep-tags = maybe", "keep-tags takes no or yes, not 'maybe': no is used"},
      {"link = fast", "link takes normal or uhs, not 'fast': normal is used"},
      {"link = \x1b[2Juhs", "link takes normal or uhs, not '?[2Juhs': normal is used"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    // Each read starts again from the defaults with an empty problem list, so one case cannot
    // colour the next and exactly one problem is expected.
    settings_read_text("f", c.line);
    ASSERT_EQ(settings_problems().size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(settings_problems()[0].rfind(std::string("f:1: ") + c.problem, 0), 0u)
        << settings_problems()[0];
    // The refused line must leave the other settings alone as well, so the source of each one is
    // checked.
    for (int id = 0; id < SETTING_COUNT; id++)
      EXPECT_EQ(setting_entry(static_cast<SettingId>(id)).source, SOURCE_DEFAULT);
  }
}

TEST_F(SettingsTest, AnOptionBeatsTheFileUntilTheOptionsAreCleared) {
  // Two settings come from the file but only the bitrate gets an option, so the link shows that
  // the others keep the file's value.
  settings_read_text("f", "bitrate = 192\nlink = uhs\n");
  char why[160] = "";
  ASSERT_TRUE(settings_option(SETTING_BITRATE, "--bitrate", "64", why, sizeof why));
  expect(SETTING_BITRATE, 64, SOURCE_OPTION);
  EXPECT_STREQ(setting_entry(SETTING_BITRATE).option, "--bitrate");
  // A bad value changes nothing and says which option.
  EXPECT_FALSE(settings_option(SETTING_BITRATE, "--bitrate", "65", why, sizeof why));
  // The message opens with the option's name and, unlike a problem of the file, does not repeat
  // the refused words.
  EXPECT_STREQ(why,
               "--bitrate takes 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, or fit");
  EXPECT_EQ(setting(SETTING_BITRATE), 64);
  // The file's 192 was kept beneath the option all along, so it returns with its line number and
  // without another read.
  settings_clear_options();
  expect(SETTING_BITRATE, 192, SOURCE_FILE, 1);
  expect(SETTING_LINK, LINK_UHS, SOURCE_FILE, 2);
}

// HOME and XDG_CONFIG_HOME as a test sets them, put back after.
class ScopedEnv {
 public:
  // A null `value` removes the variable for the scope.
  ScopedEnv(const char *name, const char *value) : name_(name) {
    const char *was = getenv(name);
    had_ = was != nullptr;
    // Copied at once, because the setenv below may overwrite the text that getenv points to.
    if (was) was_ = was;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    // `had_` tells a variable that was unset from one that was empty, so each is put back as it
    // was.
    if (had_)
      setenv(name_, was_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Kept as a pointer, so the name must outlive the object; the tests pass literals.
  const char *name_;
  bool had_;
  std::string was_;
};

// The two files hold different rates, 64 and 96, so the rate in effect tells which of them was
// read.
TEST_F(SettingsTest, TheFileIsLookedForWhereTheEnvironmentSays) {
  TempDir dir;
  const std::string xdg = dir.root() + "/xdg", home = dir.root() + "/home";
  std::filesystem::create_directories(xdg + "/zuna");
  std::filesystem::create_directories(home + "/.config/zuna");
  std::ofstream(xdg + "/zuna/zuna.conf") << "bitrate = 64\n";
  std::ofstream(home + "/.config/zuna/zuna.conf") << "bitrate = 96\n";
  ScopedEnv h("HOME", home.c_str());
  {
    ScopedEnv x("XDG_CONFIG_HOME", xdg.c_str());
    settings_load();
    EXPECT_EQ(setting(SETTING_BITRATE), 64);
    EXPECT_EQ(settings_path(), xdg + "/zuna/zuna.conf");
    EXPECT_TRUE(settings_found());
  }
  {
    // A relative XDG_CONFIG_HOME is passed over and the file under HOME is read, hence 96.
    ScopedEnv x("XDG_CONFIG_HOME", "relative/is/ignored");
    settings_load();
    EXPECT_EQ(setting(SETTING_BITRATE), 96);
  }
  // A link is followed (a file kept with the owner's other files).
  ScopedEnv x("XDG_CONFIG_HOME", xdg.c_str());
  std::filesystem::remove(xdg + "/zuna/zuna.conf");
  // The file of the XDG directory now leads to the one under HOME, so 96 can only come through the
  // link.
  std::filesystem::create_symlink(home + "/.config/zuna/zuna.conf", xdg + "/zuna/zuna.conf");
  settings_load();
  EXPECT_EQ(setting(SETTING_BITRATE), 96);
  // No file: the defaults, without a word.
  std::filesystem::remove(xdg + "/zuna/zuna.conf");
  settings_load();
  // The file under HOME is still there, but the XDG directory is absolute and so the only place
  // looked in: the bitrate is back at its default.
  EXPECT_EQ(setting_entry(SETTING_BITRATE).source, SOURCE_DEFAULT);
  EXPECT_FALSE(settings_found());
  EXPECT_TRUE(settings_problems().empty());
  // One that cannot be read is said once.
  std::filesystem::create_directory(xdg + "/zuna/zuna.conf");
  // A directory in the file's place makes the read fail with a reason, unlike a missing file,
  // which leaves the problem list empty.
  settings_load();
  EXPECT_EQ(settings_problems(),
            (std::vector<std::string>{"cannot read " + xdg +
                                      "/zuna/zuna.conf: Is a directory: the defaults are used"}));
  EXPECT_EQ(setting(SETTING_BITRATE), 128);
}

// What the commands and the screen take from the settings.
class SettingsInUseTest : public CommandTest {
 protected:
  // With `uhs` true the link counts as set by the option --uhs, so a test of the file's or the
  // default link passes false.
  CliResult cli(std::vector<std::string> words, bool uhs = true) {
    CliOptions o = cli_test_options();
    o.common.uhs = uhs;
    return run_cli(std::move(words), o);
  }
  // A tone with a cover picture: its size with its tags.
  size_t tagged(const std::string &rel) {
    drive_.put(rel, test_mp3_tone(1.0, 128));
    TestTags t;
    t.title = "Intro";
    // The picture makes up most of the tags, so a copy without them is smaller by more than this
    // many bytes.
    t.picture_bytes = 40000;
    EXPECT_EQ(1, test_tag_mp3(drive_.host(rel), t));
    return drive_.get(rel).size();
  }
  long stored_size(const char *n) {
    // The directory is read from the player again, so the size is what it holds now; -1 stands for
    // a failed read or for a name it does not have.
    if (!cRio->RxDirectory()) return -1;
    for (int i = 0; i < cRio->m_cDirBlock.m_cDirHeader.m_usCountEntry; i++)
      if (strcmp(cRio->m_cDirBlock.m_acDirEntry[i].m_szName, n) == 0)
        return cRio->m_cDirBlock.m_acDirEntry[i].m_lSize;
    return -1;
  }
};

TEST_F(SettingsInUseTest, ConfigSaysEachSettingAndWhereItCameFrom) {
  settings_read_text("/h/zuna.conf", "# mine\nbitrate = 192\nlevel = track\nfill = oops\n");
  CliResult r = cli({"config", "--keep-tags"});
  EXPECT_EQ(r.status, CLI_OK) << r.err;
  EXPECT_EQ(r.out,
            "# settings file: /h/zuna.conf\n"
            "bitrate     = 192     # /h/zuna.conf:2\n"
            "min-bitrate = 96      # default\n"
            "level       = track   # /h/zuna.conf:3\n"
            "fill        = album   # default\n"
            "keep-tags   = yes     # option --keep-tags\n"
            "link        = uhs     # option --uhs\n");
  // The second command no longer has --keep-tags: options last for one command, while the file's
  // settings stay.
  r = cli({"config", "--bitrate", "fit"}, false);
  EXPECT_NE(r.out.find("bitrate     = fit     # option --bitrate\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("keep-tags   = no      # default\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("link        = normal  # default\n"), std::string::npos) << r.out;
  // 100 is a number but not one of the MP3 rates, so it is a usage error, as is a stray word.
  EXPECT_EQ(cli({"config", "--bitrate", "100"}).status, CLI_USAGE);
  EXPECT_EQ(cli({"config", "extra"}).status, CLI_USAGE);
}

TEST_F(SettingsInUseTest, PutTakesTheFilesRateTagsAndLinkAndAnOptionBeatsThem) {
  ASSERT_TRUE(test_write_sound(drive_.host("a.flac"), "flac", 1.0));
  const size_t with_tags = tagged("t.mp3");
  settings_read_text("f", "bitrate = 64\nkeep-tags = yes\nlink = uhs\n");
  // Starts from the normal link, so that the link_mode of 1 after the command can only be due to
  // the file's "link = uhs".
  change_link_mode(-1);
  CliResult r = cli({"put", drive_.host("a.flac"), drive_.host("t.mp3")}, false);
  ASSERT_EQ(r.status, CLI_OK) << r.err;
  EXPECT_EQ(link_mode, 1);
  EXPECT_EQ(probe_stored("a.mp3").kbps, 64);
  // Equal to the size on disk, tags included: the song went over unchanged.
  EXPECT_EQ(stored_size("t.mp3"), static_cast<long>(with_tags));

  // The option's rate; tags and link as the file says.
  r = cli({"put", "--replace", "--bitrate", "96", drive_.host("a.flac")}, false);
  ASSERT_EQ(r.status, CLI_OK) << r.err;
  EXPECT_EQ(probe_stored("a.mp3").kbps, 96);
  // The next command has the file's rate again, and info says it.
  r = cli({"info", drive_.host("a.flac")});
  // No option is given here, so 64 shows that the 96 of the command before was not kept.
  EXPECT_NE(r.out.find("64 kbit/s"), std::string::npos) << r.out;

  // Without the file: the defaults, the tags stripped.
  settings_reset();
  r = cli({"put", "--replace", drive_.host("a.flac"), drive_.host("t.mp3")}, false);
  ASSERT_EQ(r.status, CLI_OK) << r.err;
  // Neither the file nor an option asks for uhs now, so the link is back at -1.
  EXPECT_EQ(link_mode, -1);
  EXPECT_EQ(probe_stored("a.mp3").kbps, 128);
  // The stored copy must have lost more than the picture's 40000 bytes, since the title and the
  // tag's own framing go with it.
  EXPECT_LT(stored_size("t.mp3"), static_cast<long>(with_tags) - 40000);
}

TEST_F(SettingsInUseTest, F5AsksAtTheFilesRateAndKeepsTagsWhenItSays) {
  ASSERT_TRUE(test_write_sound(root_ + "/a.flac", "flac", 1.0));
  const size_t with_tags = tagged("t.mp3");
  settings_read_text("f", "bitrate = 192\nkeep-tags = yes\n");
  refresh();
  mark_hd({"a.flac", "t.mp3"});
  // The one answer accepts the conversion question.
  answers = {'1'};
  F_copy_to_rio();
  // Stops the test here if no question came, since boxes[0] would then not exist.
  ASSERT_FALSE(boxes.empty());
  // Two files are marked but only the FLAC needs converting, so the question counts 1.
  EXPECT_TRUE(has(boxes[0], "Convert 1 file to MP3 at 192 kbit/s?")) << boxes[0];
  EXPECT_EQ(probe_stored("a.mp3").kbps, 192);
  EXPECT_EQ(stored_size("t.mp3"), static_cast<long>(with_tags));
}

}  // namespace
