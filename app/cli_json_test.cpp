// --json of the commands that report: one JSON document on stdout, the same
// exit status as the text, the messages still on stderr.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/cli_testutil.h"
#include "app/commands_testutil.h"
#include "audio/test_audio.h"
#include "devicelink/crio.h"
#include "platform/test_support.h"
#include "session/record.h"

namespace {

// Runs command lines with --json against an emulated player and compares the document on stdout,
// the exit status and, in places, stderr. A test first prepares the player, either through
// store(), which sends bytes as they are, or through seed_player() and a real `put`. It then runs
// the command through cli() and matches the text whole where the figures are fixed, or in
// fragments where they are not. The player, the drive and the global cRio are shared by the test's
// steps, so a command sees what earlier steps stored or detached.
class CliJsonTest : public CommandTest {
 protected:
  static CliResult cli(std::vector<std::string> words) {
    return run_cli(std::move(words), cli_test_options());
  }
  /// Stores `files` (name, bytes) on the player as they are, in that order.
  void store(const std::vector<std::pair<std::string, std::string>> &files) {
    // The folder lies under the root that the player code addresses as drive c:, so "stage/" + n
    // here and "c:/stage/" + n below are the same file.
    std::filesystem::create_directory(root_ + "/stage");
    for (const auto &[n, bytes] : files) {
      drive_.put("stage/" + n, bytes);
      std::string path = "c:/stage/" + n;
      ASSERT_TRUE(cRio->TxFile(path.data(), nullptr)) << last_error;
    }
    // The directory goes last, once the files it lists are on the player; the commands under test
    // find the files through it.
    ASSERT_TRUE(cRio->TxDirectory()) << last_error;
  }
  // 1000 frames of 1152 samples at 44.1 kHz: 26.122 s.
  static std::string song() { return test_mpeg_frames(TestFrames{1, 3, 128, 44100, 0, 1000, 0}); }
};

TEST_F(CliJsonTest, LsGivesEachFilesFiguresAndTheMemory) {
  store({{"song.mp3", song()}, {"notes.txt", "some words"}});
  CliResult r = cli({"ls", "--json"});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  // 1000 frames of 144 * 128000 / 44100 bytes come to 417959, which needs 13 blocks of 32768. The
  // ten bytes of notes.txt still take a whole block, and having no frames they give null for both
  // figures. The memory adds up to the full player: 480 + 32288 = 32768 KB.
  EXPECT_EQ(
      "{\"files\":[{\"number\":1,\"name\":\"song.mp3\",\"bytes\":417959,\"blocks\":13,"
      "\"seconds\":26.122,\"kbps\":128},{\"number\":2,\"name\":\"notes.txt\",\"bytes\":10,"
      "\"blocks\":1,\"seconds\":null,\"kbps\":null}],\"used_kb\":480,\"free_kb\":32288}\n",
      r.out);
  EXPECT_EQ("", r.err);
  // One form at a time; no player, no document.
  r = cli({"ls", "--json", "-l"});
  EXPECT_EQ(CLI_USAGE, r.status);
  EXPECT_EQ("", r.out);
  DetachedBus::only(0x378, nullptr);
  r = cli({"ls", "--json"});
  EXPECT_EQ(CLI_NO_PLAYER, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_NE("", r.err);
}

TEST_F(CliJsonTest, LsGivesTheTagsOfTheFilesThePlayersRecordKnows) {
  ScopedStateHome state(root_ + "/state");
  record_enable("/players/json.img");
  std::filesystem::create_directories(root_ + "/music");
  drive_.put("music/intro.mp3", test_mp3_tone(1.0, 128));
  TestTags tags;
  tags.artist = "Ann";
  tags.title = "Intro \"live\"";
  tags.track = 3;
  ASSERT_EQ(1, test_tag_mp3(drive_.host("music/intro.mp3"), tags));
  // This song reaches the player without `put`, so the record learns no tags for it and its object
  // below closes right after "kbps".
  seed_player({{"theirs.mp3", 5000}});
  ASSERT_EQ(CLI_OK, cli({"put", drive_.host("music/intro.mp3")}).status);
  CliResult r = cli({"ls", "--json"});
  // The record must stay enabled until `ls` has run, since the tags come from it.
  record_disable();
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_TRUE(has(r.out,
                  "\"name\":\"theirs.mp3\",\"bytes\":5000,\"blocks\":1,"
                  "\"seconds\":null,\"kbps\":null},"))
      << r.out;
  EXPECT_TRUE(has(r.out, "\"name\":\"intro.mp3\",")) << r.out;
  // The quotes inside the title must come out escaped. The closing "}}]," also shows that
  // intro.mp3 is the last file listed.
  EXPECT_TRUE(has(r.out,
                  "\"kbps\":128,\"tags\":{\"artist\":\"Ann\",\"title\":\"Intro "
                  "\\\"live\\\"\",\"album\":\"\",\"track\":3}}],"))
      << r.out;
}

TEST_F(CliJsonTest, CheckSaysPerFileWhatIsWrongOrWhatItPlays) {
  store({{"a.mp3", std::string(40000, 'a')}, {"song.mp3", song()}});
  // A block has 64 pages of 512 bytes, so this is page 7 of block 2. Byte 7 * 512 + 100 = 3684
  // lies within the 40000 - 32768 = 7232 bytes that a.mp3 keeps there.
  player_.page(2 * 64 + 7)[100] ^= 0x10;  // a's second block: one bit on its flash
  CliResult r = cli({"check", "--json"});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ(
      "{\"directory\":{\"ok\":true},\"files\":[{\"number\":1,\"name\":\"a.mp3\",\"sound\":false,"
      "\"report\":\"block 2: wrong checksum\"},{\"number\":2,\"name\":\"song.mp3\",\"sound\":true,"
      "\"plays\":true,\"seconds\":26.122,\"kbps\":128,\"verdict\":\"ok 0:26 128k\"}],"
      "\"ok\":false}\n",
      r.out);
  // A damaged directory: its reason, and the files after it.
  player_.page(2 * 64 + 7)[100] ^= 0x10;
  // The flipped bit has been turned back, so a.mp3 is sound again. The directory is read afresh so
  // that the next change is made to what the player holds.
  ASSERT_TRUE(cRio->RxDirectory());
  // Zero marks a block as used. The two files fill only 2 + 13 = 15 blocks, so none of them holds
  // block 40.
  cRio->m_cDirBlock.m_auc32KBlockUsed[40] = 0x00;
  ASSERT_TRUE(cRio->TxDirectory());
  r = cli({"check", "--json"});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_TRUE(has(r.out,
                  "{\"directory\":{\"ok\":false,\"reason\":\"block 40 is marked in use but no "
                  "file holds it\"},\"files\":[{\"number\":1,\"name\":\"a.mp3\",\"sound\":true,"
                  "\"plays\":false,\"verdict\":\"blocks sound, not an MPEG audio stream\"},"))
      << r.out;
  // The document's "ok" covers the directory too: it stays false although the checksums now match.
  EXPECT_TRUE(has(r.out, "],\"ok\":false}\n")) << r.out;
}

TEST_F(CliJsonTest, InfoGivesOneObjectPerFileAndTheReasonOfOneItCannotRead) {
  DetachedBus::only(0x378, nullptr);  // no player: info needs none
  drive_.put("song.mp3", test_mp3_tone(2.0, 128));
  TestTags tags;
  tags.artist = "Ann \"A\"";
  tags.title = "Intro";
  tags.album = "Live";
  ASSERT_EQ(1, test_tag_mp3(drive_.host("song.mp3"), tags));
  drive_.put("x.mp3", "a text file, named as music");
  const std::string song = drive_.host("song.mp3"), text = drive_.host("x.mp3");
  const std::string missing = drive_.host("caf\xE9.mp3");  // a Latin-1 name

  CliResult r = cli({"info", "--json", song, text, missing});
  EXPECT_EQ(CLI_FAILED, r.status);
  // U+FFFD in UTF-8. The lone byte E9 is not valid UTF-8, so the document carries this replacement
  // in its place.
  const std::string fffd = "\xEF\xBF\xBD";
  // The fixed pieces in the order they must appear; the exact seconds, the audio offsets and the
  // error's wording between them are left open.
  const std::vector<std::string> parts = {
      "{\"files\":[{\"file\":\"" + song +
          "\",\"format\":\"MPEG-1 Layer III\",\"rate\":44100,\"channels\":2,\"kbps\":128,"
          "\"vbr\":false,\"seconds\":",
      ",\"tags\":{\"artist\":\"Ann \\\"A\\\"\",\"title\":\"Intro\",\"album\":\"Live\"},"
      "\"audio\":{\"start\":",
      "\"verdict\":\"plays\"},{\"file\":\"" + text +
          "\",\"verdict\":\"not audio\",\"reason\":\"no MPEG audio frames in sync\"},",
      "{\"file\":\"" + drive_.host("caf") + fffd + ".mp3\",\"error\":\"",
      "\"}]}\n",
  };
  // Each search starts where the previous piece ended, so pieces out of order fail.
  size_t at = 0;
  for (const std::string &p : parts) {
    size_t found = r.out.find(p, at);
    ASSERT_NE(std::string::npos, found) << p << "\nin " << r.out;
    at = found + p.size();
  }
  // The last piece must end the output: nothing may follow the document.
  EXPECT_EQ(r.out.size(), at);
  // The message is still said on stderr, as without --json.
  EXPECT_TRUE(has(r.err, "caf")) << r.err;
  // The failure above came from the other two files; a song that plays gives success by itself.
  EXPECT_EQ(CLI_OK, cli({"info", "--json", song}).status);
}

TEST_F(CliJsonTest, SyncsDryRunGivesThePlanAndChangesNothing) {
  seed_player({{"old.mp3", 5000}});
  std::filesystem::create_directories(root_ + "/music/sub");
  make_song("music/a.mp3", 3000);
  make_song("music/sub/b.mp3", 4000);
  drive_.put("music/cover.jpg", "not music");
  ASSERT_EQ(1, test_write_sound(drive_.host("music/c.wav"), "wav", 1.0));
  const std::string m = drive_.host("music");
  CliResult r = cli({"sync", "-r", "--dry-run", "--json", m});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  // A folder's own songs come before those of its subfolder, hence a, c, b. The WAV is planned
  // under its converted name, and its 16718 bytes are slightly more than the 16000 that one second
  // at 128 kbit/s fills.
  EXPECT_EQ("{\"skip\":[\"" + m + "/cover.jpg: not music\"],\"keep\":[],\"delete\":[\"old.mp3\"]," +
                "\"upload\":[{\"name\":\"a.mp3\",\"from\":\"" + m +
                "/a.mp3\",\"converted_kbps\":null,\"gain_db\":null,\"bytes\":3000,\"blocks\":1},{"
                "\"name\":\"c.mp3\","
                "\"from\":\"" +
                m +
                "/c.wav\",\"converted_kbps\":128,\"gain_db\":null,\"bytes\":16718,\"blocks\":1},{"
                "\"name\":\"b.mp3\","
                "\"from\":\"" +
                m +
                "/sub/"
                "b.mp3\",\"converted_kbps\":null,\"gain_db\":null,\"bytes\":4000,\"blocks\":1}],"
                "\"order\":false}\n",
            r.out);
  // The plan lists old.mp3 for deletion, yet it must still be stored.
  EXPECT_EQ((std::vector<std::string>{"old.mp3"}), stored_names());
  // A plan that is carried out prints its lines as ever: --json is the dry
  // run's.
  r = cli({"sync", "--json", m});
  EXPECT_EQ(CLI_USAGE, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ((std::vector<std::string>{"old.mp3"}), stored_names());
}

TEST_F(CliJsonTest, InfoOfFoldersGivesTheirRowsAfterTheFiles) {
  std::filesystem::create_directories(root_ + "/music/sub");
  make_song("music/a.mp3", 3000);
  make_song("music/sub/b.mp3", 4000);
  const std::string m = drive_.host("music");
  // The folder is named first, but the document puts the file first.
  CliResult r = cli({"info", "--json", m, m + "/a.mp3"});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_TRUE(has(r.out, "{\"files\":[{\"file\":\"" + m + "/a.mp3\",")) << r.out;
  // A folder's row counts only the songs directly in it, so this one has 1 and "sub" has its own
  // row. The total is 2: a.mp3, also named as a file, is not counted twice.
  EXPECT_TRUE(
      has(r.out, "\"verdict\":\"plays\"}],\"folders\":[{\"folder\":\"" + m + "\",\"songs\":1,"))
      << r.out;
  EXPECT_TRUE(has(r.out, "{\"folder\":\"" + m + "/sub\",\"songs\":1,")) << r.out;
  EXPECT_TRUE(has(r.out, "\"total\":{\"songs\":2,")) << r.out;
  EXPECT_TRUE(has(r.out,
                  "\"fits\":true},\"player\":{\"free_kb\":32768,\"free_entries\":60},"
                  "\"kbps\":128}\n"))
      << r.out;
  // Without a player the fit is not known.
  DetachedBus::only(0x378, nullptr);
  // The rate stays at 128 because it comes from the settings, not from the player; only what
  // depends on free space turns null.
  r = cli({"info", "--json", m});
  EXPECT_TRUE(has(r.out, "\"with_fit_kb\":null,\"with_fit_kbps\":null,\"fits\":null}")) << r.out;
  EXPECT_TRUE(has(r.out, "\"player\":null,\"kbps\":128}\n")) << r.out;
}

}  // namespace
