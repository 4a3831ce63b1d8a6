// Conversion on the way in through the command line, on the emulated
// player: put and sync of music the player cannot play, the rates, the
// refusals, the cache that makes a second sync send nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/cli.h"
#include "app/cli_commands.h"
#include "app/cli_testutil.h"
#include "app/commands_testutil.h"
#include "app/convert_up.h"
#include "app/upload_level.h"
#include "audio/decode.h"
#include "audio/libindex.h"
#include "audio/loudness.h"
#include "audio/probe.h"
#include "audio/test_audio.h"
#include "devicelink/crio.h"

namespace {

class CliConvertTest : public CliMusicTest {
 protected:
  void sound(const std::string &n, const char *format, double secs, long rate = 44100,
             int channels = 2) {
    ASSERT_TRUE(test_write_sound(music(n), format, secs, rate, channels)) << n;
  }
  // The music file `wav` as AAC in `m4a`, made by the ffmpeg program: its exit status.
  int aac(const std::string &wav, const std::string &m4a) {
    return run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", music(wav), "-c:a",
                        "aac", music(m4a)});
  }
  // The stored entry of `name`, or null.
  static const CDirEntry *entry(const char *n) {
    if (!cRio->RxDirectory()) return nullptr;
    for (int i = 0; i < cRio->m_cDirBlock.m_cDirHeader.m_usCountEntry; i++)
      if (strcmp(cRio->m_cDirBlock.m_acDirEntry[i].m_szName, n) == 0)
        return &cRio->m_cDirBlock.m_acDirEntry[i];
    return nullptr;
  }
  // The loudness of the player's file `name`, decoded back.
  SongLoudness stored_loudness(const char *n) {
    std::vector<uint8_t> bytes;
    probe_stored(n, &bytes);
    drive_.put("back.mp3", bytes);
    SongLoudness l{};
    char why[256];
    EXPECT_EQ(1, audio_loudness("c:/back.mp3", DEC_MPG123, 1, &l, why, sizeof why)) << why;
    return l;
  }
  void tone(const std::string &n, double lufs, double secs = 4) {
    ASSERT_TRUE(test_write_tone_at(music(n), "flac", secs, lufs)) << n;
  }
  // Entries in the cache of converted files.
  size_t cached() {
    size_t n = 0;
    if (!std::filesystem::exists(cache_dir_.root() + "/zuna")) return 0;
    for (auto &e : std::filesystem::directory_iterator(cache_dir_.root() + "/zuna"))
      n += e.path().extension() == ".mp3";
    return n;
  }
};

TEST_F(CliConvertTest, PutConvertsWhatThePlayerCannotPlayToThePredictedSize) {
  sound("a.flac", "flac", 2.0, 48000);
  sound("b.wav", "wav", 1.0, 22050, 1);
  drive_.put("music/c.mp3", test_mp3_tone(1.5, 320));
  std::vector<std::string> words = {"put", music("a.flac"), music("b.wav"), music("c.mp3")};
  const bool m4a = ffmpeg_available();
  if (m4a) {
    sound("d.wav", "wav", 1.0);
    ASSERT_EQ(0, aac("d.wav", "d.m4a"));
    words.push_back(music("d.m4a"));
  }
  Result r = cli(words);
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  // A converted name is the source's with .mp3: no name lost a character.
  EXPECT_EQ(r.err, "");
  std::vector<std::string> want = {"a.mp3", "b.mp3", "c.mp3"};
  if (m4a) want.push_back("d.mp3");
  EXPECT_EQ(stored_names(), want);
  for (const std::string &n : want) {
    SCOPED_TRACE(n);
    AudioProbe p = probe_stored(n.c_str());
    EXPECT_EQ(p.verdict, VERDICT_PLAYS) << p.reason;
    EXPECT_EQ(p.mpeg_version, 1);
    EXPECT_EQ(p.layer, 3);
    EXPECT_EQ(p.rate, 44100);
    EXPECT_EQ(p.kbps, 128);
  }
  EXPECT_EQ(probe_stored("b.mp3").channels, 1);
  // What info foretold is what the player holds.
  EXPECT_EQ(CLI_USAGE, cli({"info", "--bitrate", "fit", music("a.flac")}).status);
  Result info = cli({"info", music("a.flac")});
  const CDirEntry *e = entry("a.mp3");
  ASSERT_TRUE(e);
  EXPECT_NE(info.out.find(
                "  becomes: a.mp3, MPEG-1 Layer III, 44100 Hz, joint stereo, 128 kbit/s, 0:02, " +
                std::to_string(e->m_lSize) + " bytes\n"),
            std::string::npos)
      << info.out;
}

// sync names a converted song's PC file as the terminal shows it (UTF-8,
// beside the player's CP437 name), info the name it becomes (in text and in
// --json, which must be UTF-8), and info leaves out a tag that names nothing
// but its encoder.
TEST_F(CliConvertTest, SyncAndInfoSayNamesAndTagsAsTheyAre) {
  sound("J\u00f3ga.wav", "wav", 1.0);
  Result dry = cli({"sync", "--dry-run", root_ + "/music"});
  ASSERT_EQ(CLI_OK, dry.status) << dry.err;
  EXPECT_NE(dry.out.find("upload J\u00f3ga.mp3 (converted from J\u00f3ga.wav at 128 kbit/s)\n"),
            std::string::npos)
      << dry.out;
  Result becomes = cli({"info", music("J\u00f3ga.wav")});
  EXPECT_NE(becomes.out.find("  becomes: J\u00f3ga.mp3, MPEG-1 Layer III,"), std::string::npos)
      << becomes.out;
  Result json = cli({"info", "--json", music("J\u00f3ga.wav")});
  EXPECT_NE(json.out.find("\"becomes\":\"J\u00f3ga.mp3, MPEG-1 Layer III,"), std::string::npos)
      << json.out;
  const std::string encoder("ID3\x03\x00\x00\x00\x00\x00\x0fTSSE\x00\x00\x00\x05\x00\x00\x00LAME",
                            25);
  drive_.put("music/enc.mp3", encoder + test_mp3_tone(1.0, 128));
  Result info = cli({"info", music("enc.mp3")});
  ASSERT_EQ(CLI_OK, info.status) << info.err;
  EXPECT_EQ(std::string::npos, info.out.find("tags:")) << info.out;
  EXPECT_NE(std::string::npos, info.out.find("  verdict: plays\n")) << info.out;
}

// What only the ffmpeg program decodes has its format said all the same, as
// TagLib reads it, on the line and in --json, and so again from the library
// index by the next process.
TEST_F(CliConvertTest, InfoSaysTheFormatOfWhatOnlyTheFfmpegProgramDecodes) {
  if (!ffmpeg_available()) GTEST_SKIP() << "no ffmpeg";
  const struct {
    const char *name, *codec, *rate, *channels;
    std::string line, json;
  } cases[] = {
      {"a.wma", "wmav2", "44100", "2", "  format:  WMA 2, 44100 Hz, stereo, 128 kbit/s, 0:02\n",
       "\"format\":\"WMA 2\",\"rate\":44100,\"channels\":2,\"kbps\":128,"},
      {"b.wma", "wmav1", "22050", "1", "  format:  WMA 1, 22050 Hz, mono, 64 kbit/s, 0:02\n",
       "\"format\":\"WMA 1\",\"rate\":22050,\"channels\":1,\"kbps\":64,"},
      {"c.wv", "wavpack", "48000", "1", "  format:  WavPack, 48000 Hz, mono, ",
       "\"format\":\"WavPack\",\"rate\":48000,\"channels\":1,"},
  };
  library_index_enable(true);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> make = {"ffmpeg",   "-nostdin", "-loglevel",
                                     "error",    "-y",       "-f",
                                     "lavfi",    "-i",       "sine=frequency=440:duration=2",
                                     "-ar",      c.rate,     "-ac",
                                     c.channels, "-c:a",     c.codec};
    if (c.codec[0] == 'w' && c.codec[1] == 'm')
      make.insert(make.end(), {"-b:a", std::string(c.channels) == "1" ? "64k" : "128k"});
    make.push_back(music(c.name));
    ASSERT_EQ(0, run_program(make));
    for (int process = 0; process < 2; process++) {
      Result r = cli({"info", music(c.name)});
      EXPECT_NE(std::string::npos, r.out.find(c.line)) << process << ": " << r.out;
      EXPECT_NE(std::string::npos, r.out.find("  verdict: convert: ")) << r.out;
      char why[256];
      ASSERT_EQ(1, library_index_save(why, sizeof why)) << why;
      library_index_reset();  // what the next process finds
    }
    Result r = cli({"info", "--json", music(c.name)});
    EXPECT_NE(std::string::npos, r.out.find(c.json)) << r.out;
  }
  library_index_enable(false);
  library_index_reset();
}

// A song the player can never take (a text file named as an MP3, a FLAC under
// --no-convert) is said and left out of a sync, status 1; the rest goes, the
// dry run plans it, and what the player holds of that song stays.
TEST_F(CliConvertTest, ASongThePlayerCanNeverTakeIsLeftOutOfASyncAndTheRestGoes) {
  sound("j.flac", "flac", 1.0);
  drive_.put("music/k.mp3", test_mp3_tone(1.0, 128));
  ASSERT_EQ(CLI_OK, cli({"sync", root_ + "/music"}).status);
  ASSERT_EQ(stored_names(), (std::vector<std::string>{"j.mp3", "k.mp3"}));
  drive_.put("music/l.mp3", test_mp3_tone(1.0, 128));
  drive_.put("music/x.mp3", std::string("not a song\n"));
  for (bool dry : {true, false}) {
    SCOPED_TRACE(dry);
    std::vector<std::string> words = {"sync", "--no-convert", root_ + "/music"};
    if (dry) words.insert(words.begin() + 1, "--dry-run");
    Result r = cli(words);
    EXPECT_EQ(CLI_FAILED, r.status);
    EXPECT_NE(r.err.find(music("j.flac") + ": the player does not play FLAC: not copied\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(music("x.mp3") + " is not an MPEG audio stream: not copied\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("nothing changed"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("upload l.mp3\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("delete j.mp3"), std::string::npos) << r.out;
  }
  // The songs named first, in their order; the copy kept after them.
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"k.mp3", "l.mp3", "j.mp3"}));
}

TEST_F(CliConvertTest, TheRateIsChosenOrFittedAndNoConvertRefuses) {
  sound("a.flac", "flac", 3.0);
  Result r = cli({"put", "--no-convert", music("a.flac")});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_NE(r.err.find("a.flac"), std::string::npos) << r.err;
  EXPECT_TRUE(stored_names().empty());

  r = cli({"put", "--bitrate", "64", music("a.flac")});
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ(probe_stored("a.mp3").kbps, 64);

  // Not a standard rate up to 256 (4294967424 is 128 plus 2^32).
  for (const char *bad : {"320", "100", "0", "-128", "128k", "", "4294967424"}) {
    r = cli({"put", "--bitrate", bad, music("a.flac")});
    EXPECT_EQ(CLI_USAGE, r.status) << bad;
    EXPECT_NE(r.err.find("--bitrate takes 32, 40,"), std::string::npos) << bad << r.err;
  }

  // The player nearly full: 3 s at 256 kbit/s is 96 KB (3 blocks), at 160
  // 60 KB (2 blocks): with 2 blocks free, fit takes the highest rate of 2 blocks.
  ASSERT_EQ(CLI_OK, cli({"rm", "--all"}).status);
  seed_player({{"big.mp3", (1024 - 1 - 2) * 32768L}});
  sound("b.flac", "flac", 3.0);
  r = cli({"put", music("b.flac")});  // 128 kbit/s: 47 KB, 2 blocks: fits
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  ASSERT_EQ(CLI_OK, cli({"rm", "b.mp3"}).status);
  r = cli({"put", "--bitrate", "fit", music("b.flac")});
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  const int fitted = probe_stored("b.mp3").kbps;
  EXPECT_EQ(fitted, 160);
  // Nothing fits: said as the shortfall, nothing sent.
  r = cli({"put", "--bitrate", "fit", music("a.flac")});
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_EQ(entry("a.mp3"), nullptr);
}

TEST_F(CliConvertTest, TwoSourcesOfOneNameAndAMissingDecoder) {
  sound("a.flac", "flac", 1.0);
  sound("a.wav", "wav", 1.0);
  Result r = cli({"put", music("a.flac"), music("a.wav")});
  EXPECT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ("zuna: '" + music("a.wav") + "' is stored as 'a (2).mp3'\n", r.err);
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"a.mp3", "a (2).mp3"}));
  if (!ffmpeg_available()) return;
  sound("d.wav", "wav", 1.0);
  ASSERT_EQ(0, aac("d.wav", "d.m4a"));
  ffmpeg_pretend_missing(1);
  r = cli({"put", music("d.m4a")});
  ffmpeg_pretend_missing(0);
  EXPECT_EQ(CLI_FAILED, r.status);
  EXPECT_NE(r.err.find("d.m4a needs the ffmpeg program to decode it (install the package ffmpeg)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(entry("d.mp3"), nullptr);
}

TEST_F(CliConvertTest, ASourceThatCannotBeDecodedFailsAloneInPutAndSync) {
  sound("1 a.flac", "flac", 1.0);
  sound("2 cut.flac", "flac", 6.0);
  sound("3 c.wav", "wav", 1.0);
  // Cut in its frames: its header still gives the length, its decoding fails.
  const std::string cut = music("2 cut.flac");
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
  for (const char *command : {"put", "sync"}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(CLI_OK, cli({"rm", "--all"}).status);
    Result r = std::string(command) == "put"
                   ? cli({"put", music("1 a.flac"), cut, music("3 c.wav")})
                   : cli({"sync", root_ + "/music"});
    EXPECT_EQ(CLI_FAILED, r.status);
    // Its reason, once, and nothing else.
    EXPECT_EQ(
        r.err.rfind("zuna: cannot convert '" + cut + "': decoding stopped at 0:03 of 0:06 (", 0),
        0u)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"1 a.mp3", "3 c.mp3"}));
  }
}

// A source found damaged stays so while it stands: the next dry run and fill
// leave it out at once with the run's reason, so that their plans are what
// a run sends; a file written again is tried again.
TEST_F(CliConvertTest, ASourceFoundDamagedIsLeftOutOfTheNextPlansUntilItChanges) {
  sound("1 a.flac", "flac", 1.0);
  sound("2 cut.flac", "flac", 6.0);
  const std::string cut = music("2 cut.flac");
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
  library_index_enable(true);
  auto next_process = [] {
    char why[256];
    ASSERT_EQ(1, library_index_save(why, sizeof why)) << why;
    library_index_reset();
  };
  Result first = cli({"sync", root_ + "/music"});
  EXPECT_EQ(CLI_FAILED, first.status);
  const std::string said = "zuna: cannot convert '" + cut + "': ";
  ASSERT_EQ(first.err.rfind(said, 0), 0u) << first.err;
  const std::string reason = first.err.substr(said.size(), first.err.find('\n') - said.size());
  EXPECT_EQ(reason.rfind("decoding stopped at 0:03 of 0:06 (", 0), 0u) << reason;
  next_process();
  const std::string left_out = "zuna: " + cut + ": " + reason + ": not copied\n";
  for (const char *command : {"sync", "fill"}) {
    SCOPED_TRACE(command);
    Result dry = cli({command, "--dry-run", root_ + "/music"});
    EXPECT_EQ(dry.err, left_out);
    EXPECT_EQ(dry.out.find("cut.mp3"), std::string::npos) << dry.out;
    if (std::string(command) == "fill") {
      EXPECT_NE(dry.out.find("total 1 songs, 0:01, 16718 bytes (0 to send)"), std::string::npos)
          << dry.out;
    }
  }
  // Not a song of its header's length in a folder's figures either.
  Result info = cli({"info", root_ + "/music"});
  EXPECT_EQ(info.err, "zuna: " + cut + ": " + reason + ": not counted\n");
  EXPECT_NE(info.out.find("\n    1     0:01 "), std::string::npos) << info.out;
  player_.reset_counters();
  Result second = cli({"sync", root_ + "/music"});
  EXPECT_EQ(CLI_FAILED, second.status);
  EXPECT_EQ(second.err, left_out);
  EXPECT_NE(second.out.find("1 kept, 0 deleted, 0 uploaded: 0 blocks sent"), std::string::npos)
      << second.out;
  EXPECT_EQ(player_.programs(), 0);
  next_process();
  // Written again (its times move): decoded again, and failed by the run.
  std::filesystem::last_write_time(cut,
                                   std::filesystem::last_write_time(cut) + std::chrono::seconds(5));
  Result again = cli({"sync", root_ + "/music"});
  EXPECT_EQ(CLI_FAILED, again.status);
  EXPECT_EQ(again.err.rfind(said + reason, 0), 0u) << again.err;
  library_index_enable(false);
  library_index_reset();
}

// The plan's note names the PC file in its own characters, beside the
// player's name in the terminal's.
TEST_F(CliConvertTest, APlanLineNamesTheConvertedPCFileAsItIsCalled) {
  sound("caf\u00e9.flac", "flac", 1.0);
  Result dry = cli({"sync", "--dry-run", root_ + "/music"});
  ASSERT_EQ(CLI_OK, dry.status) << dry.err;
  EXPECT_EQ("upload caf\u00e9.mp3 (converted from caf\u00e9.flac at 128 kbit/s)\n", dry.out);
}

TEST_F(CliConvertTest, ASecondSyncOfAMixedFolderConvertsNothingAndSendsNothing) {
  sound("1 intro.flac", "flac", 2.0);
  drive_.put("music/2 plain.mp3", test_mp3_tone(1.0, 128));
  sound("3 outro.wav", "wav", 1.0, 48000);
  Result dry = cli({"sync", "--dry-run", root_ + "/music"});
  ASSERT_EQ(CLI_OK, dry.status) << dry.err;
  EXPECT_NE(dry.out.find("upload 1 intro.mp3 (converted from 1 intro.flac at 128 kbit/s)\n"),
            std::string::npos)
      << dry.out;
  EXPECT_NE(dry.out.find("upload 2 plain.mp3\n"), std::string::npos) << dry.out;
  EXPECT_TRUE(stored_names().empty());

  Result r = cli({"sync", root_ + "/music"});
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ(stored_names(),
            (std::vector<std::string>{"1 intro.mp3", "2 plain.mp3", "3 outro.mp3"}));
  EXPECT_EQ(cached(), 2u);
  player_.reset_counters();
  r = cli({"sync", root_ + "/music"});
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_NE(r.out.find("3 kept, 0 deleted, 0 uploaded: 0 blocks sent, 0 directory stores\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(player_.programs(), 0);
  EXPECT_EQ(cached(), 2u);
}

TEST_F(CliConvertTest, TrackLevelBringsEachConvertedSongToTheTargetOnThePlayer) {
  tone("quiet.flac", -30);
  tone("loud.flac", -8);
  // A quiet song with a click near full scale: its peak, not its loudness,
  // holds its gain.
  ASSERT_TRUE(test_write_tone_at(music("click.wav"), "wav", 4, -30));
  std::vector<uint8_t> wav = file_bytes(music("click.wav"));
  for (size_t at = 44 + 4 * 44100; at + 4 <= 44 + 4 * 44200; at += 4) {
    wav[at] = 0x00;
    wav[at + 1] = 0x70;  // 0.875 of full scale
  }
  drive_.put("music/click.wav", wav);
  Result dry = cli({"sync", "--dry-run", "--level", "track", root_ + "/music"});
  ASSERT_EQ(CLI_OK, dry.status) << dry.err;
  EXPECT_TRUE(
      has(dry.out, "upload loud.mp3 (converted from loud.flac at 128 kbit/s, gain -8.0 dB)\n"))
      << dry.out;
  EXPECT_TRUE(has(dry.out, "(converted from quiet.flac at 128 kbit/s, gain +14.0 dB)\n"))
      << dry.out;

  Result r = cli({"sync", "--level", "track", root_ + "/music"});
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  for (const char *n : {"loud.mp3", "quiet.mp3"}) {
    const SongLoudness l = stored_loudness(n);
    EXPECT_NEAR(LEVEL_TARGET_LUFS, l.lufs, 1.0) << n;
    EXPECT_LE(l.peak_db, -1.0) << n;
  }
  const SongLoudness click = stored_loudness("click.mp3");
  EXPECT_LT(click.lufs, -20);
  EXPECT_LE(click.peak_db, -1.0);
  // The same setting again sends nothing; another sends each song again.
  player_.reset_counters();
  r = cli({"sync", "--level", "track", root_ + "/music"});
  EXPECT_TRUE(has(r.out, "3 kept, 0 deleted, 0 uploaded")) << r.out;
  EXPECT_EQ(player_.programs(), 0);
  r = cli({"sync", root_ + "/music"});
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_TRUE(has(r.out, "3 uploaded")) << r.out;
  EXPECT_NEAR(-30, stored_loudness("quiet.mp3").lufs, 1.0);
  EXPECT_EQ(CLI_USAGE, cli({"sync", "--level", "loud", root_ + "/music"}).status);
}

// A song whose length no header gives (a format only the ffmpeg program
// reads; here a stand-in for it that plays a WAV and counts its runs):
// levelled, the decode that measures its loudness counts its length too,
// and it is converted once, at its gain; at no level it is converted once
// as before, its length learnt from that conversion.
TEST_F(CliConvertTest, ASongOfNoKnownLengthIsConvertedOnceAtItsLevel) {
  ASSERT_TRUE(test_write_tone_at(root_ + "/tone.wav", "wav", 3, -30));
  FakeFfmpeg ffmpeg("echo run >> \"$(dirname \"$0\")/../runs\"\ncat '" + root_ + "/tone.wav'\n");
  auto runs = [&]() {
    const std::vector<uint8_t> b = ffmpeg.dir().get("runs");
    return std::count(b.begin(), b.end(), '\n');
  };
  drive_.put("music/a.ac3", "a stream the probe does not know");
  Result r = cli({"put", "--level", "track", music("a.ac3")});
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  // One decode measured it, one open planned it, one conversion made it.
  EXPECT_EQ(3, runs());
  EXPECT_EQ(1u, cached());
  EXPECT_NEAR(LEVEL_TARGET_LUFS, stored_loudness("a.mp3").lufs, 1.0);

  r = cli({"put", "--replace", music("a.ac3")});
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  EXPECT_EQ(2u, cached());
  EXPECT_NEAR(-30, stored_loudness("a.mp3").lufs, 1.0);
}

// Songs that go as they are: their frames' global gain moved by whole
// steps, the size, the frames and the first bytes kept; a Layer II song as
// it is, said.
TEST_F(CliConvertTest, TrackLevelMovesTheGainOfSongsThatGoAsTheyAre) {
  drive_.put("music/loud.mp3", test_mp3_tone(4, 128, 44100, 2, -1, 2.5));
  drive_.put("music/quiet.mp3", test_mp3_tone(4, 64, 22050, 1, -1, 0.1));
  drive_.put("music/click.mp3", test_mp3_tone(4, 128, 44100, 2, -1, 0.2, 0.6));
  TestFrames two;
  two.layer = 2;
  drive_.put("music/two.mp2", test_mpeg_frames(two));
  struct Song {
    const char *name;
    double lufs;  // as made
    AudioProbe probe;
  } songs[] = {{"loud.mp3", 0, {}}, {"quiet.mp3", 0, {}}, {"click.mp3", 0, {}}};
  for (Song &s : songs) {
    SongLoudness l;
    char why[256];
    ASSERT_EQ(1, audio_loudness(("c:/music/" + std::string(s.name)).c_str(), DEC_MPG123, 1, &l, why,
                                sizeof why));
    s.lufs = l.lufs;
    ASSERT_EQ(1, audio_probe_file(("c:/music/" + std::string(s.name)).c_str(), &s.probe));
  }
  ASSERT_GT(songs[0].lufs, -10);
  ASSERT_LT(songs[1].lufs, -25);
  Result dry = cli({"sync", "--dry-run", "--level", "track", root_ + "/music"});
  ASSERT_EQ(CLI_OK, dry.status) << dry.err;
  EXPECT_TRUE(has(dry.out, "upload two.mp2 (gain not changed: Layer II)\n")) << dry.out;
  EXPECT_TRUE(has(dry.out, "upload click.mp3 (gain +")) << dry.out;
  EXPECT_TRUE(has(dry.out, ", held by its peak)\n")) << dry.out;
  Result fill = cli({"fill", "--dry-run", "--level", "track", root_ + "/music"});
  EXPECT_TRUE(has(fill.out, "/two.mp2, as it is, 128 kbit/s, gain not changed: Layer II, "))
      << fill.out;
  EXPECT_TRUE(has(fill.out, "/loud.mp3, as it is, 128 kbit/s, gain -")) << fill.out;
  Result json = cli({"sync", "--dry-run", "--json", "--level", "track", root_ + "/music"});
  EXPECT_TRUE(has(json.out, "\"gain_unchanged\":\"Layer II\"")) << json.out;
  EXPECT_TRUE(has(json.out, "\"gain_db\":-")) << json.out;

  Result r = cli({"sync", "--level", "track", root_ + "/music"});
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  for (const Song &s : songs) {
    SCOPED_TRACE(s.name);
    std::vector<uint8_t> bytes;
    const AudioProbe p = probe_stored(s.name, &bytes);
    EXPECT_EQ(s.probe.audio_end - s.probe.audio_start, bytes.size());
    EXPECT_EQ(s.probe.frames, p.frames);
    EXPECT_EQ(s.probe.first_header, p.first_header);
    const SongLoudness l = stored_loudness(s.name);
    if (std::string(s.name) == "click.mp3") {
      // Held by its peak: raised, but not to the target, and unclipped.
      EXPECT_GT(l.lufs, s.lufs + 1);
      EXPECT_LT(l.lufs, LEVEL_TARGET_LUFS - 0.75);
      EXPECT_LE(l.peak_db, 0.5);
    } else {
      EXPECT_NEAR(LEVEL_TARGET_LUFS, l.lufs, 0.75);
    }
  }
  EXPECT_EQ(file_bytes(music("two.mp2")).size(), probe_stored("two.mp2").size);
  // The same setting again sends nothing: each copy's first page tells its gain.
  player_.reset_counters();
  r = cli({"sync", "--level", "track", root_ + "/music"});
  EXPECT_TRUE(has(r.out, "4 kept, 0 deleted, 0 uploaded")) << r.out;
  EXPECT_EQ(player_.programs(), 0);
  // With the copies' file, what was read back or sent is known: a sync at a
  // level reads no page, as one at none; another level, or none, sends the
  // levelled songs again.
  struct CopiesFile {
    CopiesFile() { copy_gains_enable("the test's player"); }
    ~CopiesFile() { copy_gains_disable(); }
  } copies;
  r = cli({"sync", "--level", "track", root_ + "/music"});
  EXPECT_TRUE(has(r.out, "4 kept, 0 deleted, 0 uploaded")) << r.out;
  player_.reset_counters();
  r = cli({"sync", "--level", "track", root_ + "/music"});
  EXPECT_TRUE(has(r.out, "4 kept, 0 deleted, 0 uploaded")) << r.out;
  const long levelled_reads = player_.accesses();
  r = cli({"sync", "--level", "album", root_ + "/music"});
  EXPECT_TRUE(has(r.out, "1 kept, 3 deleted, 3 uploaded")) << r.out;
  // The folder's one gain for each of its songs.
  std::vector<std::string> gains;
  for (size_t at = r.out.find("(gain "); at != std::string::npos; at = r.out.find("(gain ", at + 1))
    gains.push_back(r.out.substr(at, r.out.find(')', at) - at));
  ASSERT_EQ(3u, gains.size()) << r.out;
  EXPECT_EQ(3, std::count(gains.begin(), gains.end(), gains[0])) << r.out;
  r = cli({"sync", "--level", "album", root_ + "/music"});
  EXPECT_TRUE(has(r.out, "4 kept, 0 deleted, 0 uploaded")) << r.out;
  r = cli({"sync", root_ + "/music"});
  EXPECT_TRUE(has(r.out, "1 kept, 3 deleted, 3 uploaded")) << r.out;
  EXPECT_NEAR(songs[0].lufs, stored_loudness("loud.mp3").lufs, 0.1);
  player_.reset_counters();
  r = cli({"sync", root_ + "/music"});
  EXPECT_TRUE(has(r.out, "4 kept, 0 deleted, 0 uploaded")) << r.out;
  EXPECT_EQ(levelled_reads, player_.accesses());
}

TEST_F(CliConvertTest, AlbumLevelGivesAFolderOneGainAndKeepsItsSongsApart) {
  std::filesystem::create_directories(root_ + "/music/lp");
  const double made[] = {-24, -18, -14};
  const char *names[] = {"lp/1.flac", "lp/2.flac", "lp/3.flac"};
  for (int i = 0; i < 3; i++) tone(names[i], made[i], 3);
  Result r =
      cli({"put", "--level", "album", music("lp/1.flac"), music("lp/2.flac"), music("lp/3.flac")});
  ASSERT_EQ(CLI_OK, r.status) << r.err;
  double got[3];
  for (int i = 0; i < 3; i++)
    got[i] = stored_loudness((std::to_string(i + 1) + ".mp3").c_str()).lufs;
  for (int i = 1; i < 3; i++) EXPECT_NEAR(made[i] - made[0], got[i] - got[0], 0.2) << names[i];
  // The songs at one gain: the album as a whole at the target.
  SongLoudness album[3];
  for (int i = 0; i < 3; i++) album[i] = {got[i], 0, 3 * 44100, 44100, 1};
  EXPECT_NEAR(LEVEL_TARGET_LUFS, album_loudness(album, 3), 1.0);
}

}  // namespace
