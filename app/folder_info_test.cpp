// `zuna info DIR...`: what folders come to on the player, per folder and in
// total, and whether they fit it as it stands.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/cli_testutil.h"
#include "app/commands_testutil.h"
#include "audio/test_audio.h"
#include "session/devlist.h"
#include "session/session.h"

namespace {

class FolderInfoTest : public CommandTest {
 protected:
  CliResult cli(std::vector<std::string> words) {
    return run_cli(std::move(words), cli_test_options());
  }
  // The table's row that ends with `folder`.
  static std::string row(const std::string &out, const std::string &folder) {
    const size_t end = out.find("  " + folder + "\n");
    if (end == std::string::npos) return "";
    const size_t start = out.rfind('\n', end) + 1;
    return out.substr(start, end - start);
  }
};

TEST_F(FolderInfoTest, EachFolderAndTheTotalWithTheirSizesAndTheFit) {
  make_song("music/A/01.mp3", 70000, 1);  // 3 blocks as it is
  make_song("music/A/02.mp3", 30000, 2);  // 1 block
  make_file("music/A/cover.jpg", 9000, 3);
  std::filesystem::create_directories(drive_.host("music/B"));
  ASSERT_EQ(1, test_write_sound(drive_.host("music/B/01 long.flac"), "flac", 10.0));
  // The player keeps 7 blocks free: A's 4 and 3 of B's 10-second song, 5
  // blocks at 128 kbit/s.
  ASSERT_EQ(1, WUBO_list_rio());
  seed_player({{"big.mp3", static_cast<size_t>(remaining / 32 - 8) * 32768}});
  ASSERT_EQ(1, WUBO_list_rio());
  ASSERT_EQ(7 * 32, remaining);
  const std::string m = root_ + "/music";
  CliResult r = cli({"info", m});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0u, r.out.find("songs     time        sent     at 128k        with fit fits  folder\n"))
      << r.out;
  EXPECT_EQ("    2     0:06      128 KB      128 KB          128 KB  yes", row(r.out, m + "/A"));
  // Alone, B fits up to 160 kbit/s (200,000 bytes, 7 blocks; 192 takes 8).
  EXPECT_EQ("    1     0:10      160 KB      160 KB     224 KB 160k  yes", row(r.out, m + "/B"));
  // Together they fit only with B at 64 kbit/s (3 blocks; 80 takes 4).
  EXPECT_EQ("    3     0:16      288 KB      288 KB      224 KB 64k   no", row(r.out, "total"));
  EXPECT_NE(std::string::npos,
            r.out.find("the player: 224 KB free, 59 of 60 entries free; songs to convert sent at "
                       "128 kbit/s\n"))
      << r.out;

  // A folder alone has no total; a file beside it is said as ever.
  r = cli({"info", "--bitrate", "64", m + "/B/", m + "/A/01.mp3"});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ(0u, r.out.find(m + "/A/01.mp3\n")) << r.out;
  EXPECT_EQ("    1     0:10       96 KB      160 KB     224 KB 160k  yes", row(r.out, m + "/B"));
  EXPECT_EQ("", row(r.out, "total"));

  // Without a player the rest is said, the fit not.
  DetachedBus::only(0x378, nullptr);
  r = cli({"info", m});
  EXPECT_EQ(CLI_OK, r.status);
  EXPECT_EQ("    3     0:16      288 KB      288 KB               ?    ?", row(r.out, "total"));
  EXPECT_NE(std::string::npos, r.out.find("no player: whether they fit is not known")) << r.out;
}

TEST_F(FolderInfoTest, WhatCannotBeCountedIsSaid) {
  make_file("music/x.mp3", 5000, 1);  // named as music, no stream
  make_song("music/ok.mp3", 30000, 2);
  CliResult r = cli({"info", root_ + "/music", root_ + "/none"});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_NE(std::string::npos, r.err.find("x.mp3 is not an MPEG audio stream: not counted"))
      << r.err;
  EXPECT_NE(std::string::npos, r.err.find("none")) << r.err;
  EXPECT_EQ("    1     0:02       32 KB       32 KB           32 KB  yes",
            row(r.out, root_ + "/music"));
}

// Folders are named as the PC names them, whatever the player's names can
// hold: a name in CP437 (é) and one it has no form for, a level down, in
// the table, in a message and in --json.
TEST_F(FolderInfoTest, FoldersAreNamedAsThePcNamesThem) {
  make_song("music/Caf\u00e9/01.mp3", 30000, 1);
  make_song("music/Caf\u00e9/\u65e5\u672c/01.mp3", 30000, 2);
  make_file("music/Caf\u00e9/\u65e5\u672c/\u82b1.mp3", 5000, 3);  // no stream
  const std::string m = root_ + "/music";
  CliResult r = cli({"info", m});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ("    1     0:02       32 KB       32 KB           32 KB  yes",
            row(r.out, m + "/Caf\u00e9"))
      << r.out;
  EXPECT_EQ("    1     0:02       32 KB       32 KB           32 KB  yes",
            row(r.out, m + "/Caf\u00e9/\u65e5\u672c"))
      << r.out;
  EXPECT_NE(std::string::npos, r.err.find("\u82b1.mp3")) << r.err;
  r = cli({"info", "--json", m});
  EXPECT_NE(std::string::npos, r.out.find("\"folder\":\"" + m + "/Caf\u00e9/\u65e5\u672c\""))
      << r.out;
}

}  // namespace
