// The player's record as the command line and the music view show it: the
// tags and exact figures of the songs Zuna sent, the player's own figures
// for any file the record does not know, and no say in what is stored.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/cli_testutil.h"
#include "app/commands_testutil.h"
#include "app/musicview.h"
#include "audio/test_audio.h"
#include "platform/test_support.h"
#include "session/devlist.h"
#include "session/record.h"
#include "session/session.h"

namespace {

class CliRecordTest : public CliMusicTest {
 protected:
  void SetUp() override {
    CliMusicTest::SetUp();
    record_enable(WHO);
  }
  void TearDown() override {
    record_disable();
    CliMusicTest::TearDown();
  }
  CliResult cli(std::vector<std::string> words) {
    // Each command a program of its own: the record is read again.
    record_enable(WHO);
    return CliMusicTest::cli(std::move(words));
  }
  // ls -l's rows, without the count line.
  std::string ls_rows() {
    const std::string out = cli({"ls", "-l"}).out;
    return out.substr(0, out.rfind(" file(s)") == std::string::npos
                             ? out.size()
                             : out.rfind('\n', out.size() - 2) + 1);
  }
  // The same rows with no record at all: the player's own figures.
  std::string player_rows() {
    record_disable();
    const std::string out = run_cli({"ls", "-l"}, cli_test_options()).out;
    return out.substr(0, out.rfind('\n', out.size() - 2) + 1);
  }
  std::string record_file() {
    for (const auto &e : std::filesystem::directory_iterator(root_ + "/state/zuna"))
      if (e.path().filename().string().rfind("record-", 0) == 0) return e.path().string();
    return "";
  }

  static constexpr const char *WHO = "/players/record.img";
  ScopedStateHome state_{root_ + "/state"};
};

TEST_F(CliRecordTest, KnownSongsShowTheirTagsAndExactFiguresTheOthersThePlayers) {
  // A variable rate whose first frame says 128k: the player's figures are
  // its header's, the record's the stream's own.
  const int rates[] = {128, 256, 256, 256};
  drive_.put("music/01 Intro.mp3", test_mpeg_vbr(rates, 4, 400));
  TestTags tags;
  tags.artist = "Ann";
  tags.title = "Intro";
  tags.album = "Live";
  tags.track = 1;
  ASSERT_EQ(1, test_tag_mp3(music("01 Intro.mp3"), tags));
  drive_.put("music/02 Plain.mp3", test_mp3_tone(1.0, 128));
  seed_player({{"theirs.mp3", 5000}});
  CliResult r = cli({"put", music("01 Intro.mp3"), music("02 Plain.mp3")});
  ASSERT_EQ(CLI_OK, r.status) << r.err;

  const std::vector<RecordEntry> &e = record_entries();
  ASSERT_EQ(2u, e.size());
  EXPECT_EQ("01 Intro.mp3", e[0].name);
  EXPECT_EQ(music("01 Intro.mp3"), e[0].source);
  EXPECT_EQ("Live", e[0].album);
  EXPECT_EQ(1, e[0].track);
  EXPECT_EQ("", e[0].fill);
  EXPECT_EQ(400 * 1152 * 1000 / 44100, e[0].ms);
  EXPECT_EQ(224, e[0].kbps);
  EXPECT_GT(e[0].date, 0);

  const std::string player = player_rows();
  const std::string known = ls_rows();
  // Rows 1 and 3 as the player has them; row 2 the record's.
  const size_t two = known.find("\n 2 "), three = known.find("\n 3 ");
  ASSERT_NE(std::string::npos, three) << known;
  EXPECT_EQ(player.substr(0, two), known.substr(0, two));
  EXPECT_EQ(player.substr(player.find("\n 3 ")), known.substr(three));
  EXPECT_NE(std::string::npos, known.find("    0:10  224k 01 Intro.mp3\tAnn - Intro\n")) << known;
  EXPECT_NE(std::string::npos, player.find(" 128k 01 Intro.mp3\n"))
      << "the player's figures: the first frame's 128k: " << player;

  // The music view's row and footer take the record's figures too.
  record_enable(WHO);
  ASSERT_EQ(1, WUBO_list_rio());
  char row[256];
  ASSERT_EQ(1, rio_music_text(1, row, sizeof row));
  EXPECT_STREQ("02: Ann - Intro  0:10  224k", row);
  ASSERT_EQ(1, rio_music_text(2, row, sizeof row));
  EXPECT_STREQ("03: 02 Plain.mp3  0:01  128k", row);
  EXPECT_EQ(0, rio_music_text(0, row, sizeof row)) << "no audio, no record: a plain row";

  // A converted song: the source's play time, the rate of the frames sent.
  ASSERT_EQ(1, test_write_sound(music("03 Soft.flac"), "flac", 1.5));
  r = cli({"put", "--bitrate", "96", music("03 Soft.flac")});
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  const RecordEntry &c = record_entries().back();
  EXPECT_EQ("03 Soft.mp3", c.name);
  EXPECT_EQ(music("03 Soft.flac"), c.source);
  EXPECT_EQ(1500, c.ms);
  EXPECT_EQ(96, c.kbps);
}

// A file that is no song goes up byte for byte; a tagged song inside it,
// after other bytes (a document or a disk image holding one), gives the
// record neither tags nor figures: ls -l shows the player's.
TEST_F(CliRecordTest, AFileThatIsNoSongIsRecordedWithoutTheSongsItHolds) {
  TestTags tags;
  tags.artist = "Ann";
  tags.title = "Inside";
  drive_.put("music/in.mp3", test_mp3_tone(1.0, 128));
  ASSERT_EQ(1, test_tag_mp3(music("in.mp3"), tags));
  const std::vector<uint8_t> song = drive_.get("music/in.mp3");
  drive_.put("music/doc.pdf", std::string(20000, 'x') + std::string(song.begin(), song.end()));
  CliResult r = cli({"put", music("doc.pdf")});
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  ASSERT_EQ(1u, record_entries().size());
  const RecordEntry &e = record_entries()[0];
  EXPECT_EQ("doc.pdf", e.name);
  EXPECT_EQ("", e.artist);
  EXPECT_EQ("", e.title);
  EXPECT_EQ(0, e.ms);
  EXPECT_EQ(player_rows(), ls_rows());
  EXPECT_EQ(std::string::npos, ls_rows().find("Inside"));
}

TEST_F(CliRecordTest, ARecordMissingDamagedOrOutOfDateChangesOnlyTheFiguresShown) {
  const int rates[] = {128, 256};
  drive_.put("music/a.mp3", test_mpeg_vbr(rates, 2, 200));
  drive_.put("music/b.mp3", test_mpeg_vbr(rates, 2, 100));
  TestTags tags;
  tags.artist = "Ann";
  tags.title = "A";
  ASSERT_EQ(1, test_tag_mp3(music("a.mp3"), tags));
  ASSERT_EQ(CLI_OK, cli({"sync", music("")}).status);
  const std::string file = record_file();
  ASSERT_NE("", file);
  const std::string good = read_file(file);
  const size_t at = good.find("\na.mp3\t") + 1;
  const std::string line_a = good.substr(at, good.find('\n', at) + 1 - at);
  const struct {
    const char *what;
    std::string text;  // the record file; "" for none
    bool a_known;      // a.mp3 still shows the record's figures (b.mp3, the last line, never)
  } cases[] = {
      {"none", "", false},
      {"not a record", "garbage\n\x01\x02", false},
      {"another player's", "zuna player record 1\n/players/other.img\n" + line_a, false},
      {"the last line cut short", good.substr(0, good.size() - 30), true},
      {"a size that is no number",
       "zuna player record 1\n" + std::string(WHO) + "\n" +
           std::string(line_a).replace(line_a.find('\t') + 1, 1, "x"),
       false},
  };
  const std::string player = player_rows();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.text.empty())
      std::filesystem::remove(file);
    else
      std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    const std::string rows = ls_rows();
    EXPECT_EQ(c.a_known, rows.find("a.mp3\tAnn - A\n") != std::string::npos) << rows;
    EXPECT_EQ(player.substr(player.find("\n 2 ")), rows.substr(rows.find("\n 2 "))) << "b.mp3";
    // What the sync keeps is the player's own match: nothing is sent again.
    CliResult r = cli({"sync", music("")});
    EXPECT_EQ(CLI_OK, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("2 kept, 0 deleted, 0 uploaded")) << r.out;
  }
  // Out of date: the player's a.mp3 is another file now (sent without Zuna's
  // record): the player's figures again.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << good;
  record_disable();
  drive_.put("music/a.mp3", test_mpeg_vbr(rates, 2, 150));
  ASSERT_EQ(CLI_OK, run_cli({"put", "--replace", music("a.mp3")}, cli_test_options()).status);
  const std::string rows = ls_rows(), player_now = player_rows();
  EXPECT_EQ(std::string::npos, rows.find("Ann - A")) << rows;
  EXPECT_EQ(player_now.substr(player_now.find("\n 2 ")), rows.substr(rows.find("\n 2 ")));
}

TEST_F(CliRecordTest, ASyncGivesEachSongBackTheNameItWentUpUnder) {
  drive_.put("music/B/01 Intro.mp3", test_song(9000, 1));
  drive_.put("music/C/01 Intro.mp3", test_song(8000, 2));
  CliResult r = cli({"sync", "-r", music("")});
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("upload 01 Intro (2).mp3 from ")) << r.out;
  // An album that sorts first: by the rule alone it would be "01 Intro.mp3"
  // and push the two others along; the record keeps them where they are.
  drive_.put("music/A/01 Intro.mp3", test_song(7000, 3));
  r = cli({"sync", "-r", music("")});
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("keep 01 Intro.mp3\nkeep 01 Intro (2).mp3\n")) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("upload 01 Intro (3).mp3 from " + music("A/01 Intro.mp3") + "\n"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("2 kept, 0 deleted, 1 uploaded")) << r.out;
  const std::vector<std::string> order = {"01 Intro (3).mp3", "01 Intro.mp3", "01 Intro (2).mp3"};
  EXPECT_EQ(order, stored_names());
}

}  // namespace
