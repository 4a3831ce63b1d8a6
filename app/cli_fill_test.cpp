// fill through the command line on the emulated player: the plan printed
// by the dry run and the run alike, its bytes those stored, the albums
// passed over, a second fill that sends nothing; and the plan up to the cut
// that sync and put print for a batch that does not fit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/cli.h"
#include "app/cli_testutil.h"
#include "app/commands_testutil.h"
#include "audio/test_audio.h"
#include "devicelink/crio.h"
#include "session/record.h"

namespace {

constexpr size_t B = CRIO_SIZE_32KBLOCK;

class CliFillTest : public CliMusicTest {
 protected:
  // The plan's lines: the output up to the apply's summary.
  static std::string plan_of(const std::string &out) {
    const size_t at = out.find(" kept, ");
    return at == std::string::npos ? out : out.substr(0, out.rfind('\n', at) + 1);
  }
};

TEST_F(CliFillTest, TheRunPrintsAndAppliesTheDryRunsPlanWithTheBytesSent) {
  // Three albums of 4, 6 and 3 blocks on a player with 8 free, one of them
  // block 0 that the first upload claims: the second
  // is passed over for the third.
  make_song("music/A/01 One.mp3", 3 * B - 100, 1);
  make_song("music/A/02 Two.mp3", B - 50, 2);
  make_song("music/B/01 One.mp3", 6 * B - 10, 3);
  make_song("music/C/01 One.mp3", 2 * B - 10, 4);
  ASSERT_TRUE(test_write_sound(music("C/02 Tone.flac"), "flac", 0.5, 44100, 2));
  free_blocks(8);
  player_.reset_counters();
  Result dry = cli({"fill", "--dry-run", music("")});
  ASSERT_EQ(CLI_OK, dry.status) << dry.err;
  EXPECT_NE(dry.out.find("upload 01 One.mp3 from "), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("upload 01 One (3).mp3 from "), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("left out " + music("B") + " (1 song, "), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("does not fit (96 KB missing)"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("upload 02 Tone.mp3 from " + music("C/02 Tone.flac") +
                         ", converted at 128 kbit/s, "),
            std::string::npos)
      << dry.out;
  EXPECT_NE(dry.out.find("total 4 songs, "), std::string::npos) << dry.out;
  EXPECT_EQ(0, player_.programs());
  // The same plan as one JSON document.
  const Result json = cli({"fill", "--dry-run", "--json", music("")});
  ASSERT_EQ(CLI_OK, json.status) << json.err;
  for (const std::string &field :
       {std::string("{\"delete\":[],\"songs\":[{\"name\":\"01 One.mp3\",\"from\":\"") +
            music("A/01 One.mp3") + "\",\"kept\":false,\"converted_kbps\":null,\"gain_db\":null,",
        std::string("\"converted_kbps\":128,"), std::string("\"total\":{\"songs\":4,"),
        std::string("\"left_out\":[{\"files\":[\"") + music("B/01 One.mp3") +
            "\"],\"why\":\"does not fit (96 KB missing)\"}]}"})
    EXPECT_NE(json.out.find(field), std::string::npos) << field << "\n" << json.out;

  Result run = cli({"fill", music("")});
  ASSERT_EQ(CLI_OK, run.status) << run.err;
  EXPECT_EQ(dry.out, plan_of(run.out));
  EXPECT_NE(run.out.find("0 kept, 0 deleted, 4 uploaded"), std::string::npos) << run.out;
  // Each song's bytes in the plan are those of its entry.
  ASSERT_TRUE(cRio->RxDirectory());
  const CDirBlock &d = cRio->m_cDirBlock;
  ASSERT_EQ(d.m_cDirHeader.m_usCountEntry, 4);
  long long planned = 0;
  for (int i = 0; i < 4; i++) {
    const std::string line = std::string(d.m_acDirEntry[i].m_szName) + " from ";
    const size_t at = run.out.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    const std::string bytes = std::to_string(d.m_acDirEntry[i].m_lSize) + " bytes";
    EXPECT_NE(run.out.substr(at, run.out.find('\n', at) - at).find(bytes), std::string::npos)
        << line << bytes;
    planned += d.m_acDirEntry[i].m_lSize;
  }
  EXPECT_NE(run.out.find(std::to_string(planned) + " bytes (4 to send)"), std::string::npos);

  // A second fill finds every song it sent, under the names it gave them.
  player_.reset_counters();
  Result again = cli({"fill", music("")});
  ASSERT_EQ(CLI_OK, again.status) << again.err;
  EXPECT_NE(again.out.find("(0 to send)"), std::string::npos) << again.out;
  EXPECT_EQ(0, player_.programs());
}

TEST_F(CliFillTest, ReplaceStartsFromAnEmptyPlayerAndTheOptionsAreChecked) {
  seed_player({{"old.mp3", 3 * B}});
  make_song("music/A/01 One.mp3", 2 * B - 100, 1);
  make_song("music/B/01 One.mp3", 3 * B - 100, 2);
  free_blocks(3);
  // Without --replace old.mp3 stays and only A fits; with it, both.
  Result r = cli({"fill", "--dry-run", music("")});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_NE(r.out.find("left out " + music("B")), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("delete old.mp3"), std::string::npos) << r.out;
  r = cli({"fill", "--replace", music("")});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ(r.out.rfind("delete old.mp3\n", 0), 0u) << r.out << r.err;
  EXPECT_EQ((std::vector<std::string>{"01 One.mp3", "01 One (2).mp3"}), stored_names());

  // No song found (a disk not mounted): --replace deletes nothing.
  std::filesystem::create_directories(root_ + "/empty");
  r = cli({"fill", "--replace", root_ + "/empty"});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_NE(r.err.find("zuna: nothing changed: no song found (rm --all empties the player)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ((std::vector<std::string>{"01 One.mp3", "01 One (2).mp3"}), stored_names());

  const std::vector<std::vector<std::string>> bad = {{"fill", "--by", "random", music("")},
                                                     {"fill", "--seed", "-1", music("")},
                                                     {"fill", "--min-bitrate", "100", music("")},
                                                     {"fill", "--json", music("")},
                                                     {"fill"}};
  for (const auto &words : bad) EXPECT_EQ(CLI_USAGE, cli(words).status) << words[1];
  // A shuffle repeats by its seed.
  const std::string one =
      cli({"fill", "--by", "shuffle", "--seed", "5", "--dry-run", music("")}).out;
  EXPECT_EQ(one, cli({"fill", "--by", "shuffle", "--seed", "5", "--dry-run", music("")}).out);
}

// A player file of a song's name that is another file stays, and the song
// goes beside it under the name rule's next name; a second fill finds it
// there and sends nothing.
TEST_F(CliFillTest, ASongNamedAsAPlayerFileThatStaysGoesUnderTheNextName) {
  seed_player({{"01 One.mp3", 2 * B}});
  make_song("music/A/01 One.mp3", B - 100, 1);
  make_song("music/A/02 Two.mp3", B - 100, 2);
  record_enable("fill-beside-test");  // it gives the second fill the name back
  Result r = cli({"fill", music("")});
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_NE(r.out.find("upload 01 One (2).mp3 from " + music("A/01 One.mp3")), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("left out"), std::string::npos) << r.out;
  // The fill's songs first in the play order, the player's file after them.
  EXPECT_EQ((std::vector<std::string>{"01 One (2).mp3", "02 Two.mp3", "01 One.mp3"}),
            stored_names());
  player_.reset_counters();
  record_enable("fill-beside-test");  // read again, as a new command does
  r = cli({"fill", music("")});
  record_disable();
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_NE(r.out.find("keep 01 One (2).mp3 from "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(0 to send)"), std::string::npos) << r.out;
  EXPECT_EQ(0, player_.programs());
}

// A batch that does not fit: the plan up to the cut on stdout, each song
// after it named, the room they miss on stderr, and nothing sent.
TEST_F(CliFillTest, SyncAndPutOfABatchThatDoesNotFitPrintThePlanUpToTheCut) {
  make_song("music/A/01 One.mp3", 2 * B - 100, 1);
  make_song("music/A/02 Two.mp3", 2 * B - 100, 2);
  make_song("music/B/01 One.mp3", 3 * B - 100, 3);
  make_song("music/B/02 Two.mp3", B - 100, 4);
  free_blocks(6);  // block 0 and the first album: the second does not fit
  player_.reset_counters();
  for (const char *cmd : {"sync", "put"}) {
    SCOPED_TRACE(cmd);
    Result r = cli({cmd, "-r", music("")});
    EXPECT_EQ(CLI_FAILED, r.status);
    EXPECT_EQ(r.out,
              "upload 01 One.mp3\n"
              "upload 02 Two.mp3\n"
              "does not fit 01 One (2).mp3 from " +
                  music("B/01 One.mp3") +
                  "\n"
                  "does not fit 02 Two (2).mp3 from " +
                  music("B/02 Two.mp3") + "\n");
    EXPECT_NE(r.err.find("not enough memory on device to upload '01 One (2).mp3' and the 1 song "
                         "after it (96 KB missing)\n"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(0, player_.programs());
}

// fresh: the songs the player's record says its last fills sent come after
// the others, whatever the seed.
TEST_F(CliFillTest, FreshTakesTheSongsOfTheLastFillsLast) {
  for (const char *a : {"A", "B"})
    for (int i = 1; i <= 3; i++)
      make_song(std::string("music/") + a + "/0" + std::to_string(i) + " S.mp3", B - 100,
                static_cast<uint32_t>(a[0] + i));
  record_enable("fill-fresh-test");
  free_blocks(4);  // block 0 and album A
  ASSERT_EQ(CLI_OK, cli({"fill", music("")}).status);
  free_blocks(3);  // and room for three songs more
  for (const char *seed : {"1", "2", "3"}) {
    SCOPED_TRACE(seed);
    record_enable("fill-fresh-test");  // read again, as a new command does
    const Result r =
        cli({"fill", "--by", "fresh", "--replace", "--seed", seed, "--dry-run", music("")});
    ASSERT_EQ(CLI_OK, r.status) << r.err;
    // From an empty player of six blocks: B's three songs first, then A's.
    std::vector<std::string> lines;
    for (size_t at = 0; (at = r.out.find(" from ", at)) != std::string::npos; at++)
      lines.push_back(r.out.substr(at + 6, r.out.find(',', at) - at - 6));
    ASSERT_EQ(lines.size(), 6u) << r.out;
    for (size_t k = 0; k < 3; k++) EXPECT_NE(lines[k].find("/B/"), std::string::npos) << r.out;
  }
  record_disable();
}

// The rates of the plan's song lines, in their order (0 for one as it is).
std::vector<int> rates_of(const std::string &out) {
  std::vector<int> v;
  for (size_t at = 0; (at = out.find("\nupload ", at)) != std::string::npos; at++) {
    const size_t end = out.find('\n', at + 1);
    const std::string line = out.substr(at, end - at);
    const size_t c = line.find("converted at ");
    v.push_back(c == std::string::npos ? 0 : std::stoi(line.substr(c + 13)));
  }
  return v;
}

long long free_kb_of(const std::string &out) {
  const size_t at = out.find(" KB left free");
  return at == std::string::npos ? -1 : std::stoll(out.substr(out.rfind(' ', at - 1) + 1));
}

TEST_F(CliFillTest, EachGivesEverySongAtLeastFitsRateAndSpendsTheRoomLeft) {
  make_song("music/A/00 Mp3.mp3", B - 100, 1);
  for (int i = 1; i <= 4; i++)
    ASSERT_TRUE(
        test_write_sound(music("A/0" + std::to_string(i) + " Tone.flac"), "flac", 10.0, 44100, 2));
  // Four songs of 4 or 5 blocks at 96 or 128 kbit/s, and one as it is, on 21 free.
  free_blocks(21);
  const Result fit = cli({"fill", "--dry-run", "--bitrate", "fit", music("")});
  ASSERT_EQ(CLI_OK, fit.status) << fit.err;
  const Result each = cli({"fill", "--dry-run", "--bitrate", "each", music("")});
  ASSERT_EQ(CLI_OK, each.status) << each.err;
  const std::vector<int> f = rates_of("\n" + fit.out), e = rates_of("\n" + each.out);
  ASSERT_EQ(f.size(), 5u) << fit.out;
  ASSERT_EQ(e.size(), 5u) << each.out;
  EXPECT_EQ(f[0], 0);
  EXPECT_EQ(e[0], 0) << "a song that plays goes as it is";
  bool raised = false;
  for (size_t k = 1; k < 5; k++) {
    EXPECT_EQ(f[k], f[1]) << "fit: one rate";
    EXPECT_GE(f[k], 96);
    EXPECT_GE(e[k], f[k]) << k;
    raised = raised || e[k] > f[k];
  }
  EXPECT_TRUE(raised) << each.out;
  EXPECT_LT(free_kb_of(each.out), free_kb_of(fit.out)) << each.out << fit.out;
  // Raised below the room, each song's bytes those stored.
  const Result run = cli({"fill", "--bitrate", "each", music("")});
  ASSERT_EQ(CLI_OK, run.status) << run.err;
  EXPECT_EQ(each.out, plan_of(run.out));
  ASSERT_TRUE(cRio->RxDirectory());
  const CDirBlock &d = cRio->m_cDirBlock;
  for (int i = 0; i < d.m_cDirHeader.m_usCountEntry; i++) {
    const std::string line = std::string(d.m_acDirEntry[i].m_szName) + " from ";
    const size_t at = run.out.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_NE(run.out.substr(at, run.out.find('\n', at) - at)
                  .find(" " + std::to_string(d.m_acDirEntry[i].m_lSize) + " bytes"),
              std::string::npos)
        << line;
  }
  // A fill at another rate finds each song at the rate it was sent at.
  player_.reset_counters();
  for (const char *rate : {"fit", "128", "each"}) {
    const Result again = cli({"fill", "--bitrate", rate, music("")});
    ASSERT_EQ(CLI_OK, again.status) << again.err;
    EXPECT_NE(again.out.find("total 5 songs, "), std::string::npos) << rate << again.out;
    EXPECT_NE(again.out.find("(0 to send)"), std::string::npos) << rate << again.out;
  }
  EXPECT_EQ(0, player_.programs());
}

}  // namespace
