// The probe on audio the tests make: hand-made frames of every kind the
// verdict tells apart, LAME tones, libsndfile containers, tags by TagLib.
#include "audio/probe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/probe_input.h"
#include "audio/tags.h"
#include "audio/test_audio.h"
#include "platform/test_support.h"

namespace {

// Checks the probe against bytes whose makeup the tests know. Streams built in memory go straight
// to the byte entry point, while tagged files and other containers are written through a temporary
// drive's host path and probed as the same file under c:/. The larger sets of inputs are tables
// walked in a loop, with a trace that names the row when a check fails. Expected offsets, play
// times and bit rates follow from how the bytes were put together, so a change to the makers in
// audio/test_audio can move the numbers here as well.
AudioProbe probe_of(const std::string &bytes) {
  AudioProbe p;
  audio_probe_bytes((const unsigned char *)bytes.data(), bytes.size(), &p);
  return p;
}

// Leaves free_len at 0, so a free-format stream (kbps 0) has to be built from a TestFrames
// directly, as the first test does.
std::string frames(int version, int layer, int kbps, long rate, int count = 40, int mono = 0) {
  TestFrames f;
  f.version = version;
  f.layer = layer;
  f.kbps = kbps;
  f.rate = rate;
  f.count = count;
  f.mono = mono;
  return test_mpeg_frames(f);
}

// The size goes out as four groups of seven bits, highest first, which keeps the top bit of its
// bytes clear: 100000 becomes 00 06 0D 20 in hex. The size is not tied to what the caller appends,
// and the tests use that to make tags that claim too much or too little.
std::string id3v2_header(unsigned size) {
  std::string h = "ID3\x03";
  h += '\0';
  h += '\0';
  for (int shift = 21; shift >= 0; shift -= 7) h += (char)((size >> shift) & 0x7F);
  return h;
}

TEST(Probe, TellsEachKindOfStreamAndWhetherThePlayerPlaysIt) {
  // Forty frames make ten full rounds of these four rates, so the average is exactly 184.
  const int vbr_ok[] = {128, 192, 256, 160};
  // Thirteen rounds average 213.3, reported as 213. That lies under the 256 that plays, so the
  // refusal has to come from the highest frame and not from the average.
  const int vbr_high[] = {128, 320, 192};
  TestFrames free_format;
  free_format.kbps = 0;
  // With no rate in the header, the rate follows from the frame length: 600 bytes for 1152 samples
  // at 44.1 kHz is 183.75 kbit/s, expected as 184.
  free_format.free_len = 600;
  const struct {
    const char *what;
    std::string bytes;
    int format, verdict, version, layer;
    long rate;
    int channels, kbps, vbr;
    const char *reason;
  } cases[] = {
      {"MPEG-1 Layer III 128k", frames(1, 3, 128, 44100), AUDIO_MPEG, VERDICT_PLAYS, 1, 3, 44100, 2,
       128, 0, ""},
      {"256k, the highest that plays", frames(1, 3, 256, 44100), AUDIO_MPEG, VERDICT_PLAYS, 1, 3,
       44100, 2, 256, 0, ""},
      {"320k", frames(1, 3, 320, 44100), AUDIO_MPEG, VERDICT_CONVERT, 1, 3, 44100, 2, 320, 0,
       "320 kbit/s is above what the player plays"},
      {"mono at 48 kHz", frames(1, 3, 64, 48000, 40, 1), AUDIO_MPEG, VERDICT_PLAYS, 1, 3, 48000, 1,
       64, 0, ""},
      {"MPEG-1 Layer II", frames(1, 2, 192, 44100), AUDIO_MPEG, VERDICT_PLAYS, 1, 2, 44100, 2, 192,
       0, ""},
      {"MPEG-2 Layer III at 22.05 kHz", frames(2, 3, 64, 22050), AUDIO_MPEG, VERDICT_PLAYS, 2, 3,
       22050, 2, 64, 0, ""},
      {"MPEG-2.5 at 8 kHz", frames(MPEG_2_5, 3, 32, 8000), AUDIO_MPEG, VERDICT_CONVERT, MPEG_2_5, 3,
       8000, 2, 32, 0, "MPEG-2.5 Layer III is not played by the player"},
      {"Layer I", frames(1, 1, 192, 44100), AUDIO_MPEG, VERDICT_CONVERT, 1, 1, 44100, 2, 192, 0,
       "Layer I is not played by the player"},
      {"VBR up to 256k", test_mpeg_vbr(vbr_ok, 4, 40), AUDIO_MPEG, VERDICT_PLAYS, 1, 3, 44100, 2,
       184, 1, ""},
      {"VBR with 320k frames", test_mpeg_vbr(vbr_high, 3, 39), AUDIO_MPEG, VERDICT_CONVERT, 1, 3,
       44100, 2, 213, 1, "frames of 320 kbit/s are above what the player plays"},
      {"free format", test_mpeg_frames(free_format), AUDIO_MPEG, VERDICT_CONVERT, 1, 3, 44100, 2,
       184, 0, "a free-format stream is not played by the player"},
      {"a text file", std::string(3000, 'x'), AUDIO_NONE, VERDICT_NOT_AUDIO, 0, 0, 0, 0, 0, 0,
       "no MPEG audio frames in sync"},
      {"an empty file", "", AUDIO_NONE, VERDICT_NOT_AUDIO, 0, 0, 0, 0, 0, 0, "an empty file"},
      {"one frame header, then text", frames(1, 3, 128, 44100, 1) + std::string(2000, 't'),
       AUDIO_NONE, VERDICT_NOT_AUDIO, 0, 0, 0, 0, 0, 0, "no MPEG audio frames in sync"},
      {"an ID3v2 tag larger than the file", id3v2_header(100000) + frames(1, 3, 128, 44100),
       AUDIO_NONE, VERDICT_NOT_AUDIO, 0, 0, 0, 0, 0, 0,
       "an ID3v2 tag that runs past the end of the file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    AudioProbe p = probe_of(c.bytes);
    EXPECT_EQ(c.format, p.format);
    EXPECT_EQ(c.verdict, p.verdict);
    EXPECT_EQ(c.version, p.mpeg_version);
    EXPECT_EQ(c.layer, p.layer);
    EXPECT_EQ(c.rate, p.rate);
    EXPECT_EQ(c.channels, p.channels);
    EXPECT_EQ(c.kbps, p.kbps);
    EXPECT_EQ(c.vbr, p.vbr);
    EXPECT_STREQ(c.reason, p.reason);
    // The size is that of the whole input, also when the verdict is that it is no audio.
    EXPECT_EQ(c.bytes.size(), p.size);
    // The MPEG rows carry no tags or junk, so the audio must span the input from first byte to
    // last. The other rows leave the offsets unchecked.
    if (c.format == AUDIO_MPEG) {
      EXPECT_EQ(0u, p.audio_start);
      EXPECT_EQ(c.bytes.size(), p.audio_end);
    }
  }
}

TEST(Probe, CountsThePlayTimeOfEachFrame) {
  // 40 frames of 1152 samples at 44.1 kHz; of 576 at 22.05 kHz; of 384 (Layer I).
  EXPECT_EQ(40LL * 1152 * 1000 / 44100, probe_of(frames(1, 3, 128, 44100)).ms);
  // MPEG-2 halves both the samples in a frame and the sample rate, so this comes to the same 1044
  // ms as the MPEG-1 stream above.
  EXPECT_EQ(40LL * 576 * 1000 / 22050, probe_of(frames(2, 3, 64, 22050)).ms);
  EXPECT_EQ(40LL * 384 * 1000 / 44100, probe_of(frames(1, 1, 192, 44100)).ms);
  // A long stream shows rounding that builds up: 1000 frames last 26122.4 ms, but adding 26 whole
  // milliseconds per frame would give 26000.
  AudioProbe p = probe_of(frames(1, 3, 128, 44100, 1000));
  EXPECT_EQ(1000, p.frames);
  EXPECT_EQ(26122, p.ms);

  // LAME: a constant and a variable bit rate, MPEG-1 and MPEG-2.
  const struct {
    const char *what;
    std::string bytes;
    int version, kbps, vbr;
  } tones[] = {
      {"128k", test_mp3_tone(3.0, 128), 1, 128, 0},
      {"VBR V4", test_mp3_tone(3.0, 0, 44100, 2, 4), 1, 0, 1},
      {"MPEG-2 mono 32k", test_mp3_tone(3.0, 32, 22050, 1), 2, 32, 0},
  };
  for (const auto &t : tones) {
    SCOPED_TRACE(t.what);
    // The tone maker returns an empty string when LAME cannot be set up, which would otherwise
    // show up as a confusing probe failure.
    ASSERT_FALSE(t.bytes.empty());
    AudioProbe q = probe_of(t.bytes);
    EXPECT_EQ(VERDICT_PLAYS, q.verdict) << q.reason;
    EXPECT_EQ(t.version, q.mpeg_version);
    EXPECT_EQ(t.vbr, q.vbr);
    // The variable-rate row has 0 here because its average depends on the encoder, so there is no
    // fixed figure to compare.
    if (t.kbps) {
      EXPECT_EQ(t.kbps, q.kbps);
    }
    // LAME pads the start and the end by up to two frames' worth.
    EXPECT_GE(q.ms, 3000);
    // At 44.1 kHz two frames are 52 ms, so the limit is 3112 ms. At 22.05 kHz the same sum gives
    // 3164, since the 1152 is kept although MPEG-2 frames hold 576 samples.
    EXPECT_LE(q.ms, 3000 + 2 * 1152 * 1000 / q.rate + 60);
    EXPECT_EQ(0u, q.audio_start);
    EXPECT_EQ(t.bytes.size(), q.audio_end);
  }
}

TEST(Probe, FindsTheFramesBetweenDamageAndJunk) {
  const std::string stream = frames(1, 3, 128, 44100);
  // A frame cut short at the end: the audio ends with the last whole frame.
  AudioProbe p = probe_of(stream + stream.substr(0, 200));
  // The 200 bytes added are the start of a 417-byte frame: a valid header whose body ends too
  // early, so neither the end nor the frame count may include it.
  EXPECT_EQ(VERDICT_PLAYS, p.verdict);
  EXPECT_EQ(stream.size(), p.audio_end);
  EXPECT_EQ(40, p.frames);

  // A stray frame header and a few bytes before the stream: the stream
  // starts at the first run of frames in sync.
  std::string junk = frames(1, 3, 192, 48000, 1).substr(0, 300);
  // The stray header announces a 576-byte frame but 300 bytes are kept, so no header follows where
  // it says one should.
  p = probe_of(junk + stream);
  EXPECT_EQ(VERDICT_PLAYS, p.verdict);
  EXPECT_EQ(junk.size(), p.audio_start);
  // The junk's header says 48000, so this proves that the figures come from the stream and not
  // from the first header met.
  EXPECT_EQ(44100, p.rate);

  // An ID3v2 tag whose size says less than it holds: the frames are found
  // after the rest of it.
  std::string tag = id3v2_header(100) + std::string(3000, 'T');
  // The header claims 100 bytes and 3000 follow, so the claimed end at byte 110 lies in the middle
  // of the filler and the frames start at 3010.
  p = probe_of(tag + stream);
  EXPECT_EQ(VERDICT_PLAYS, p.verdict);
  EXPECT_EQ(tag.size(), p.audio_start);
  // The mask drops the padding bit and the last header byte, leaving sync, version, layer, bit
  // rate and sample rate to compare.
  EXPECT_EQ((uint32_t)(0xFFFB9000), p.first_header & 0xFFFFFD00);

  // A stream too short for the run counts when nothing else is there.
  EXPECT_EQ(VERDICT_PLAYS, probe_of(frames(1, 3, 128, 44100, 2)).verdict);
}

TEST(Probe, AStreamWhoseFramesChangeTheirKindIsJudgedWhole) {
  const std::string a = frames(1, 3, 128, 44100);
  const long long a_ms = 40LL * 1152 * 1000 / 44100, both_ms = 80LL * 1152 * 1000 / 44100;
  const struct {
    const char *what;
    std::string second;
    long long ms;
    const char *why;  // "" when it plays
  } cases[] = {
      {"44.1 then 48 kHz", frames(1, 3, 128, 48000), a_ms + 40LL * 1152 * 1000 / 48000,
       "its frames change from 44100 Hz to 48000 Hz part-way"},
      {"MPEG-1 then MPEG-2", frames(2, 3, 64, 22050), a_ms + 40LL * 576 * 1000 / 22050,
       "its frames change from 44100 Hz to 22050 Hz part-way"},
      {"stereo then mono", frames(1, 3, 128, 44100, 40, 1), both_ms,
       "its frames change from stereo to mono part-way"},
      {"Layer III then II", frames(1, 2, 128, 44100), both_ms,
       "its frames change from MPEG-1 Layer III to MPEG-1 Layer II part-way"},
      // One frame of another kind between frames of one: a chance pattern,
      // left out as any junk.
      {"one stray frame", frames(1, 3, 128, 48000, 1) + a, both_ms, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    AudioProbe p = probe_of(a + c.second);
    EXPECT_EQ(c.why[0] ? VERDICT_CONVERT : VERDICT_PLAYS, p.verdict);
    EXPECT_STREQ(c.why, p.reason);
    EXPECT_EQ(c.ms, p.ms);
    EXPECT_EQ(a.size() + c.second.size(), p.audio_end);
    EXPECT_EQ(44100, p.rate);
  }
}

TEST(Probe, FindsTheTagsAndJunkInsideAStream) {
  TempDrive drive;
  const std::string tone = test_mp3_tone(1.0, 128);
  drive.put("a.mp3", tone);
  ASSERT_EQ(1, test_tag_mp3(drive.host("a.mp3"),
                            {"Ann", "Intro", "", 100 * 1024, true, true, false, 0, ""}));
  const std::vector<uint8_t> v = drive.get("a.mp3");
  const std::string tagged(v.begin(), v.end()), stream = frames(1, 3, 128, 44100);
  std::string broken = stream;
  for (int k = 0; k < AUDIO_MAX_GAPS + 1; k++) broken += std::string(50, '\0') + stream;
  const struct {
    const char *what;
    std::string bytes, audio;  // the file, its frames alone
    int gaps;
  } cases[] = {
      {"two tagged songs joined", tagged + tagged, tone + tone, 1},
      {"300 zero bytes inside", stream + std::string(300, '\0') + stream, stream + stream, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    AudioProbe p = probe_of(c.bytes);
    EXPECT_EQ(VERDICT_PLAYS, p.verdict) << p.reason;
    ASSERT_EQ(c.gaps, p.gaps);
    std::string kept = c.bytes.substr(p.audio_start, p.audio_end - p.audio_start);
    for (int k = p.gaps - 1; k >= 0; k--) kept.erase(p.gap_at[k] - p.audio_start, p.gap_len[k]);
    EXPECT_TRUE(kept == c.audio);
  }
  AudioProbe p = probe_of(broken);
  EXPECT_EQ(VERDICT_CONVERT, p.verdict);
  EXPECT_STREQ("its frames are broken up by more than 16 stretches of other data", p.reason);
  EXPECT_EQ(broken.size(), p.audio_end);
}

// A Lyrics3 v2 tag: its fields, their size in six digits, "LYRICS200".
std::string lyrics3v2(const std::string &words) {
  char size[16];
  // The length of the words is padded to five digits, so they may be at most 99999 bytes. For
  // "some words" the field reads LYR00010 and the body is 39 bytes long.
  std::string body = "LYRICSBEGININD0000211LYR" +
                     std::string(5 - std::to_string(words.size()).size(), '0') +
                     std::to_string(words.size()) + words;
  // The size counts the body from LYRICSBEGIN on, without these six digits and the end marker:
  // 000039 for the ten-byte words.
  snprintf(size, sizeof size, "%06zu", body.size());
  return body + size + "LYRICS200";
}

TEST(Probe, LeavesEveryTagOutOfTheAudio) {
  TempDrive drive;
  const std::string tone = test_mp3_tone(2.0, 128);
  ASSERT_FALSE(tone.empty());
  const struct {
    const char *what;
    TestTags tags;
    std::string lyrics3;  // put in by hand before the ID3v1 tag
  } cases[] = {
      {"ID3v2.3 with a 200 KB picture",
       {"Ann", "Intro", "Live", 200 * 1024, true, false, false, 0, ""},
       ""},
      {"ID3v1", {"Ann", "Intro", "", 0, false, true, false, 0, ""}, ""},
      {"APE", {"Ann", "Intro", "", 0, false, false, true, 0, ""}, ""},
      {"all three", {"Ann", "Intro", "Live", 5000, true, true, true, 0, ""}, ""},
      {"Lyrics3 v2", {"Ann", "Intro", "", 0, true, true, false, 0, ""}, lyrics3v2("some words")},
      {"Lyrics3 v1",
       {"Ann", "Intro", "", 0, false, true, false, 0, ""},
       "LYRICSBEGINsome words of a songLYRICSEND"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    drive.put("a.mp3", tone);
    ASSERT_EQ(1, test_tag_mp3(drive.host("a.mp3"), c.tags));
    std::vector<uint8_t> v = drive.get("a.mp3");
    std::string file(v.begin(), v.end());
    if (!c.lyrics3.empty()) {
      ASSERT_GE(file.size(), 128u);
      file.insert(file.size() - 128, c.lyrics3);
      drive.put("a.mp3", file);
    }
    AudioProbe p;
    ASSERT_EQ(1, audio_probe_file("c:/a.mp3", &p)) << p.reason;
    EXPECT_EQ(VERDICT_PLAYS, p.verdict) << p.reason;
    ASSERT_LE(p.audio_start, p.audio_end);
    ASSERT_LE(p.audio_end, file.size());
    // What lies between the tags is the encoder's output, byte for byte.
    EXPECT_TRUE(file.substr(p.audio_start, p.audio_end - p.audio_start) == tone);
    EXPECT_EQ(file.size(), p.size);
  }
}

TEST(Probe, NamesTheOtherContainersAsAudioToConvert) {
  TempDrive drive;
  const struct {
    const char *format, *file;
    int kind;
    const char *reason;
  } cases[] = {
      {"wav", "a.wav", AUDIO_WAV, "the player does not play WAV"},
      {"aiff", "a.aiff", AUDIO_AIFF, "the player does not play AIFF"},
      {"flac", "a.flac", AUDIO_FLAC, "the player does not play FLAC"},
      {"ogg", "a.ogg", AUDIO_VORBIS, "the player does not play Ogg Vorbis"},
      {"opus", "a.opus", AUDIO_OPUS, "the player does not play Ogg Opus"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.format);
    ASSERT_EQ(1, test_write_sound(drive.host(c.file), c.format, 2.0, 48000, 2));
    AudioProbe p;
    ASSERT_EQ(1, audio_probe_file((std::string("c:/") + c.file).c_str(), &p));
    EXPECT_EQ(c.kind, p.format);
    EXPECT_EQ(VERDICT_CONVERT, p.verdict);
    EXPECT_STREQ(c.reason, p.reason);
    EXPECT_EQ(48000, p.rate);
    EXPECT_EQ(2, p.channels);
    EXPECT_NEAR(2000, p.ms, 30);
  }
  // A WAV written to a pipe says 0xFFFFFFFF for its sizes and holds its
  // samples to the end of the file, as `ffmpeg -f wav -` writes it; one
  // whose header holds no format is damaged all the same.
  ASSERT_EQ(1, test_write_sound(drive.host("piped.wav"), "wav", 2.0, 48000, 2));
  std::vector<uint8_t> wav = drive.get("piped.wav");
  const auto data = std::search(wav.begin(), wav.end(), "data", "data" + 4);
  ASSERT_NE(wav.end(), data);
  for (auto at : {wav.begin() + 4, data + 4}) std::fill(at, at + 4, 0xFF);
  drive.put("piped.wav", wav);
  drive.put("empty.wav", std::string("RIFF\xff\xff\xff\xffWAVEdata\xff\xff\xff\xff", 20) +
                             std::string(1000, '\0'));
  for (const char *file : {"c:/piped.wav", "c:/empty.wav"}) {
    SCOPED_TRACE(file);
    AudioProbe p;
    ASSERT_EQ(1, audio_probe_file(file, &p));
    if (strcmp(file, "c:/empty.wav") == 0) {
      EXPECT_STREQ("a damaged WAV stream", p.reason);
      continue;
    }
    EXPECT_EQ(AUDIO_WAV, p.format);
    EXPECT_EQ(VERDICT_CONVERT, p.verdict);
    EXPECT_EQ(48000, p.rate);
    EXPECT_EQ(2, p.channels);
    EXPECT_NEAR(2000, p.ms, 30);
  }
  // The same file renamed is told by its content, not its name.
  ASSERT_EQ(1, test_write_sound(drive.host("b.mp3"), "flac", 1.0));
  AudioProbe p;
  audio_probe_file("c:/b.mp3", &p);
  EXPECT_EQ(AUDIO_FLAC, p.format);

  // Damaged: the container's first bytes over nothing.
  drive.put("c.flac", std::string("fLaC") + std::string(100, '\0'));
  audio_probe_file("c:/c.flac", &p);
  EXPECT_EQ(VERDICT_NOT_AUDIO, p.verdict);
  EXPECT_STREQ("a damaged FLAC stream", p.reason);

  // Files that cannot be read: the reason alone (the caller names the file
  // as its user knows it, not by its DOS path), a FIFO or a device for what
  // it is.
  EXPECT_EQ(0, audio_probe_file("c:/none.mp3", &p));
  EXPECT_STREQ("cannot be opened: No such file or directory", p.reason);
  ASSERT_EQ(0, mkfifo(drive.host("fifo.mp3").c_str(), 0600));
  EXPECT_EQ(0, audio_probe_file("c:/fifo.mp3", &p));
  EXPECT_STREQ("not a plain file (a device, a FIFO or a socket)", p.reason);
}

// Its channels are the AAC configuration's: the sample entry says 2 for a
// mono file, with the index at the end or (faststart) at the front.
TEST(Probe, ReadsAnM4AMadeByFfmpeg) {
  if (!have_program("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  TempDrive drive;
  const struct {
    const char *channels, *flags;
    int want;
  } cases[] = {{"1", "+faststart", 1}, {"1", "", 1}, {"2", "", 2}, {"6", "", 6}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.channels) + c.flags);
    std::vector<std::string> args = {"ffmpeg", "-v",       "quiet", "-y",
                                     "-f",     "lavfi",    "-i",    "sine=frequency=440:duration=2",
                                     "-ac",    c.channels, "-c:a",  "aac"};
    if (c.flags[0]) args.insert(args.end(), {"-movflags", c.flags});
    args.push_back(drive.host("a.m4a"));
    ASSERT_EQ(0, run_program(args));
    AudioProbe p;
    ASSERT_EQ(1, audio_probe_file("c:/a.m4a", &p));
    EXPECT_EQ(AUDIO_MP4, p.format);
    EXPECT_EQ(VERDICT_CONVERT, p.verdict);
    EXPECT_STREQ("the player does not play MP4", p.reason);
    EXPECT_NEAR(2000, p.ms, 50);
    EXPECT_EQ(c.want, p.channels);
  }
}

// The file reader's buffer: every read gives the file's own bytes, whether
// it falls in what was read ahead, runs past it, jumps back, is longer than
// the buffer or runs past the end; a probe of the file finds what a probe of
// its bytes in memory finds, for a stream longer than the buffer.
TEST(ProbeInput, ReadsTheFilesOwnBytesWhereverTheReaderJumps) {
  TempDrive drive;
  std::string bytes(3 * ProbeBuffer::CAP + 1000, '\0');
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (char)(i * 131 + (i >> 9));
  drive.put("a.bin", bytes);
  ProbeInput in;
  char why[256];
  ASSERT_TRUE(input_open("c:/a.bin", &in, why, sizeof why)) << why;
  const uint64_t cap = ProbeBuffer::CAP, size = bytes.size();
  const struct {
    uint64_t at;
    size_t n;
  } reads[] = {
      {0, 10},      {10, 4},         {5, 20},         {cap - 2, 8},    {cap + 100, 3},
      {2, 4},       {size - 128, 3}, {size - 32, 32}, {size - 4, 100}, {size, 4},
      {1, 2 * cap}, {cap / 2, cap},  {3, 5},          {2 * cap, 1},    {size + 7, 1},
  };
  std::string got(2 * cap, '\0');
  for (const auto &r : reads) {
    const size_t want = r.at >= size ? 0 : std::min<uint64_t>(r.n, size - r.at);
    ASSERT_EQ(want, input_read(&in, r.at, got.data(), r.n)) << r.at << " +" << r.n;
    EXPECT_EQ(bytes.substr(std::min<uint64_t>(r.at, size), want), got.substr(0, want))
        << r.at << " +" << r.n;
  }
  input_close(&in);

  const std::string song = id3v2_header(300) + std::string(300, 'x') +
                           frames(1, 3, 128, 44100, 2000) + std::string(128, 't');
  drive.put("b.mp3", song);
  AudioProbe from_file, from_memory = probe_of(song);
  ASSERT_EQ(1, audio_probe_file("c:/b.mp3", &from_file)) << from_file.reason;
  EXPECT_EQ(from_file.frames, from_memory.frames);
  EXPECT_EQ(from_file.ms, from_memory.ms);
  EXPECT_EQ(from_file.audio_start, from_memory.audio_start);
  EXPECT_EQ(from_file.audio_end, from_memory.audio_end);
  EXPECT_EQ(from_file.verdict, VERDICT_PLAYS);
}

// Bytes this process has read from files so far (the kernel's count).
uint64_t bytes_read() {
  FILE *f = fopen("/proc/self/io", "r");
  unsigned long long n = 0;
  if (f) {
    if (fscanf(f, "rchar: %llu", &n) != 1) n = 0;
    fclose(f);
  }
  return n;
}

TEST(ProbeInput, TheTagReaderReadsABoundedPartOfAFileAndASignalEndsEveryRead) {
  // 256 MB of zeros (a sparse file): TagLib looks for a first frame and an
  // ID3v2 tag through all of it, unless it is bounded.
  TempDrive drive;
  drive.put("disk.img", "");
  ASSERT_EQ(0, truncate(drive.host("disk.img").c_str(), 256 << 20));
  AudioTags t;
  uint64_t before = bytes_read();
  EXPECT_EQ(0, audio_read_tags("c:/disk.img", &t));
  EXPECT_LT(bytes_read() - before, 40u << 20);

  // An end signal pending: no read gives anything; the probe gives no verdict.
  drive.put("b.mp3", frames(1, 3, 128, 44100, 2000));
  g_signal_pending = SIGTERM;
  before = bytes_read();
  audio_read_tags("c:/disk.img", &t);
  AudioProbe p;
  const int probed = audio_probe_file("c:/b.mp3", &p);
  g_signal_pending = 0;
  EXPECT_LT(bytes_read() - before, 1u << 20);
  EXPECT_EQ(0, probed);
  EXPECT_STREQ("stopped", p.reason);
  EXPECT_EQ(1, audio_probe_file("c:/b.mp3", &p));
  EXPECT_EQ(VERDICT_PLAYS, p.verdict);
}

}  // namespace
