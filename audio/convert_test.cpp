/*
 * Checks the converter by making small sources, converting them into memory and measuring what
 * comes out. The size and header arithmetic is held against LAME's real output. The file
 * conversions run a plan and then carry it out, and the resulting MP3 is walked frame by frame or
 * decoded again to measure its tones. Damaged, shrinking and stopped sources are expected to fail
 * with given words. The reader of piped WAV streams is tested apart from any program, on byte
 * vectors built here and handed out in pieces of chosen size.
 */
#include "audio/convert.h"

#include <gtest/gtest.h>
#include <lame/lame.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "audio/convert_testutil.h"
#include "audio/decode.h"
#include "audio/encode.h"
#include "audio/mpeg.h"
#include "audio/names.h"
#include "audio/probe.h"
#include "audio/test_audio.h"
#include "platform/test_support.h"

namespace {

// The ConvSink callback for collecting in memory: ctx must point to a std::vector<uint8_t> that
// outlives the conversion. It appends, so the caller starts with an empty vector, and it never
// asks to give up.
int to_vector(void *ctx, const unsigned char *p, size_t n) {
  static_cast<std::vector<uint8_t> *>(ctx)->insert(static_cast<std::vector<uint8_t> *>(ctx)->end(),
                                                   p, p + n);
  return 1;
}

// What one planning and run left behind. When planning fails only `why` is sure to mean anything:
// ok stays false, bytes stay empty and reported keeps its -1.
struct Converted {
  bool ok = false;
  std::string why;
  ConvPlan plan{};
  std::vector<uint8_t> bytes;
  int64_t reported = -1;
};

// Plans, then runs with that same plan, since convert_run takes its lengths and size from it. A
// failed plan returns before the sink is used. Callers tell the two failures apart only by the
// text of `why`.
Converted convert(const std::string &path, int kind, int kbps = 128,
                  const std::atomic<int> *stop = nullptr) {
  Converted c;
  char why[256] = "";
  if (!convert_plan(path.c_str(), kind, kbps, &c.plan, why, sizeof why)) {
    c.why = why;
    return c;
  }
  ConvSink sink{to_vector, &c.bytes};
  c.ok = convert_run(path.c_str(), c.plan, sink, stop, nullptr, &c.reported, why, sizeof why);
  c.why = why;
  return c;
}

// LAME's own output for `samples` frames at 44.1 kHz: the size the formula
// must give to the byte.
int64_t lame_size(int64_t samples, int channels, int kbps) {
  // Really encodes a test signal and counts the bytes of both stages: LAME holds samples back
  // until the flush, so the encode call's count alone would be too small. The 8000 bytes on top of
  // the bound leave room for that flush. -1 says that the encoder could not be opened or failed.
  Mp3Encoder e{};
  char why[128];
  if (!encoder_open(&e, channels, kbps, why, sizeof why)) return -1;
  std::vector<float> pcm = test_signal(MP3_RATE, channels, samples);
  std::vector<unsigned char> out(mp3_out_bound(static_cast<long>(samples)) + 8000);
  long k = encoder_encode(&e, pcm.data(), static_cast<long>(samples), out.data(), out.size());
  long k2 = encoder_flush(&e, out.data() + k, out.size() - static_cast<size_t>(k));
  encoder_close(&e);
  return k < 0 || k2 < 0 ? -1 : k + k2;
}

TEST(Mp3Size, PredictionIsLamesOutputToTheByteAtEveryRate) {
  // Around frame boundaries (the delay of 576, a frame of 1152) and a few
  // seconds, mono and stereo.
  const int64_t lengths[] = {0, 1, 575, 576, 577, 1151, 1152, 1153, 2304, 44100, 131071};
  for (int r = 0; r < mp3_rate_count; r++)
    for (int64_t n : lengths)
      for (int ch = 1; ch <= 2; ch++) {
        // Stereo gets every length at every rate. Only 44100 and 131071 samples in mono are
        // thinned out, to the table's entries 0, 3, 6 and so on.
        if (n > 2304 && ch == 1 && r % 3) continue;  // the long ones on a few rates only
        EXPECT_EQ(mp3_size_for(n, mp3_rates[r]), lame_size(n, ch, mp3_rates[r]))
            << n << " samples, " << ch << " channels, " << mp3_rates[r] << " kbit/s";
      }
}

// The header written before the file is converted is LAME's first header
// (but for the joint stereo frame's mode extension), and reads back as the
// rate and channels it was built of.
TEST(Mp3Size, TheFirstHeaderIsTheEncodersAtEveryRate) {
  for (int r = 0; r < mp3_rate_count; r++)
    for (int ch = 1; ch <= 2; ch++) {
      const int kbps = mp3_rates[r];
      unsigned char head[4];
      mp3_frame_header(kbps, ch, head);
      Mp3Encoder e{};
      char why[128];
      ASSERT_TRUE(encoder_open(&e, ch, kbps, why, sizeof why)) << why;
      std::vector<float> pcm = test_signal(MP3_RATE, ch, 4608);
      // 4608 samples are four whole MP3 frames of 1152, enough for the encoder to put out a first
      // header to compare with.
      std::vector<unsigned char> out(mp3_out_bound(4608) + 8000);
      long k = encoder_encode(&e, pcm.data(), 4608, out.data(), out.size());
      long k2 = encoder_flush(&e, out.data() + k, out.size() - static_cast<size_t>(k));
      encoder_close(&e);
      ASSERT_GE(k + k2, 4);
      EXPECT_EQ(head[0] << 16 | head[1] << 8 | head[2], out[0] << 16 | out[1] << 8 | out[2])
          << kbps << " kbit/s";
      // The mask 0xCF clears bits 4 and 5, the mode extension, which LAME sets frame by frame in
      // joint stereo. A fourth byte of 0x64 from LAME thus compares as 0x44, so the predicted
      // header must leave these two bits zero.
      EXPECT_EQ(head[3], out[3] & 0xCF) << kbps << " kbit/s, " << ch << " channels";
      AudioProbe p;
      ASSERT_TRUE(audio_from_header(head, 100000, &p));
      EXPECT_EQ(p.kbps, kbps);
      EXPECT_EQ(p.channels, ch);
      EXPECT_EQ(p.rate, MP3_RATE);
      EXPECT_EQ(p.verdict, VERDICT_PLAYS);
    }
  EXPECT_EQ(mp3_rates[0], 32);
  // Ties the table's last entry to the player's limit: changing one without the other fails here.
  EXPECT_EQ(mp3_rates[mp3_rate_count - 1], PLAYER_MAX_KBPS);
}

TEST(Mp3Size, StandardRates) {
  EXPECT_TRUE(mp3_rate_ok(32) && mp3_rate_ok(128) && mp3_rate_ok(256));
  // 320 is a real MPEG-1 Layer III rate and is still refused; 8 exists only for the lower sampling
  // rates of MPEG-2 and 2.5.
  EXPECT_FALSE(mp3_rate_ok(0) || mp3_rate_ok(130) || mp3_rate_ok(320) || mp3_rate_ok(8));
  EXPECT_EQ(resampled_frames(48000, 48000), 44100);
  // One frame at 48 kHz is 0.92 of a frame at 44.1 kHz; it must not be cut down to nothing.
  EXPECT_EQ(resampled_frames(1, 48000), 1);
  EXPECT_EQ(resampled_frames(22050, 22050), 44100);
  EXPECT_EQ(resampled_frames(12345, 44100), 12345);
}

// GoogleTest builds a new fixture for each test, so every test has a directory of its own and the
// same file names can be used again without clashing.
class Conversion : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path(const char *name) { return dir.host(name); }
};

// How a source is made and how it is read are separate choices: the Opus file is written by the
// ffmpeg program but decoded with DEC_SNDFILE.
struct Case {
  const char *name;
  const char *how;  // a libsndfile format, "mp3", "m4a", "opus", "flac-program"
  int rate;
  int channels;
  int kind;
};

// Makes the case's source file, 1.5 s long; false when its program is missing.
bool make_source(const std::string &p, const Case &c, int64_t frames) {
  const std::string how = c.how;
  if (how == "mp3") return write_mp3(p, c.rate, c.channels, frames, 320);
  if (how == "m4a" || how == "opus" || how == "flac-program") {
    const char *prog = how == "flac-program" ? "flac" : "ffmpeg";
    if (!have_program(prog)) return false;
    // The programs encode from a WAV written beside the target, under the target's name with a
    // suffix, so that it can't overwrite the source under test.
    const std::string wav = p + ".src.wav";
    if (!write_sndfile(wav, "wav16", c.rate, c.channels, frames)) return false;
    if (how == "flac-program") return run_program({"flac", "-s", "-f", "-o", p, wav}) == 0;
    // Without -nostdin ffmpeg would read the test's own standard input, and without -y it would
    // ask before replacing a file.
    return run_program({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", wav, "-c:a",
                        how == "m4a" ? "aac" : "libopus", "-b:a", "128k", p}) == 0;
  }
  return write_sndfile(p, c.how, c.rate, c.channels, frames);
}

TEST_F(Conversion, EachFormatBecomesAPlayableMp3OfThePredictedSize) {
  const Case cases[] = {
      {"tone.wav", "wav", 44100, 2, DEC_SNDFILE},
      {"tone16.wav", "wav16", 44100, 1, DEC_SNDFILE},
      {"tone.flac", "flac", 48000, 2, DEC_SNDFILE},
      {"mono.flac", "flac", 22050, 1, DEC_SNDFILE},
      {"tone.aiff", "aiff", 32000, 2, DEC_SNDFILE},
      {"tone.ogg", "ogg", 44100, 2, DEC_SNDFILE},
      {"six.wav", "wav", 48000, 6, DEC_SNDFILE},
      {"hi.mp3", "mp3", 44100, 2, DEC_MPG123},
      {"mpeg2.mp3", "mp3", 22050, 1, DEC_MPG123},
      {"ref.flac", "flac-program", 44100, 2, DEC_SNDFILE},
      {"tone.opus", "opus", 48000, 2, DEC_SNDFILE},
      {"tone.m4a", "m4a", 44100, 2, DEC_FFMPEG},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // One and a half seconds. The rates in the table are all even, so the division is exact: 22050
    // gives 33075 frames.
    const int64_t frames = c.rate * 3 / 2;
    // A missing program counts as a failure, not as a skip, but the remaining formats are still
    // tried. The ASSERTs further down end the whole test.
    if (!make_source(path(c.name), c, frames)) {
      ADD_FAILURE() << "cannot make " << c.name;
      continue;
    }
    Converted a = convert(path(c.name), c.kind);
    ASSERT_TRUE(a.ok) << a.why;
    EXPECT_EQ(a.plan.rate, c.rate);
    EXPECT_EQ(a.plan.out_channels, c.channels == 1 ? 1 : 2);
    ASSERT_GT(a.plan.size, 0);
    // The planned size must agree both with the bytes the sink got and with the count convert_run
    // reports, which are reached separately.
    EXPECT_EQ(static_cast<int64_t>(a.bytes.size()), a.plan.size);
    EXPECT_EQ(a.reported, a.plan.size);
    Mp3Walk w = walk_mp3(a.bytes);
    EXPECT_TRUE(w.ok && w.cbr);
    EXPECT_EQ(w.version, 1);
    EXPECT_EQ(w.layer, 3);
    EXPECT_EQ(w.rate, 44100);
    EXPECT_EQ(w.kbps, 128);
    // In an MPEG header channel mode 3 is mono and 1 is joint stereo. The six-channel source must
    // come out as 1 as well.
    EXPECT_EQ(w.mode, c.channels == 1 ? 3 : 1);
    EXPECT_EQ(w.frames, mp3_frames_for(a.plan.out_frames));
    // The length the source's header gives is the source's own, within a
    // frame (an M4A's counts the encoder's priming samples).
    const double frame_s = static_cast<double>(MP3_FRAME_SAMPLES) / MP3_RATE;
    // Taken at the source's own rate, as src_frames counts frames before resampling.
    const double src_s = static_cast<double>(a.plan.src_frames) / c.rate;
    EXPECT_NEAR(src_s, static_cast<double>(frames) / c.rate, frame_s);
    // The MP3's play time: that length plus the encoder's delay and end
    // padding (one to two frames), never less.
    const double mp3_s = static_cast<double>(w.frames) * MP3_FRAME_SAMPLES / MP3_RATE;
    EXPECT_GE(mp3_s, src_s);
    // A frame lasts 1152 / 44100 s, about 26.1 ms, so a 1.5 s source may play for at most about
    // 1.553 s; the last millisecond is slack for rounding.
    EXPECT_LE(mp3_s, src_s + 2 * frame_s + 0.001);
    // Again: the same bytes.
    Converted b = convert(path(c.name), c.kind);
    ASSERT_TRUE(b.ok) << b.why;
    EXPECT_TRUE(a.bytes == b.bytes);
  }
}

TEST_F(Conversion, OtherRatesAndTheLowestAndHighest) {
  // One second at 96 kHz, more than twice the output rate, so the resampler has to drop over half
  // of the samples.
  ASSERT_TRUE(write_sndfile(path("a.flac"), "flac", 96000, 2, 96000));
  for (int kbps : {32, 256}) {
    Converted a = convert(path("a.flac"), DEC_SNDFILE, kbps);
    ASSERT_TRUE(a.ok) << a.why;
    EXPECT_EQ(static_cast<int64_t>(a.bytes.size()), a.plan.size);
    Mp3Walk w = walk_mp3(a.bytes);
    EXPECT_TRUE(w.ok && w.cbr);
    EXPECT_EQ(w.kbps, kbps);
  }
}

// The amplitude of a tone of `hz` in channel `c` of `ch` interleaved channels
// at 44.1 kHz, over samples [from, to).
double tone_level(const std::vector<float> &v, int ch, int c, double hz, long from, long to) {
  // Correlates the channel with a cosine and a sine of the frequency and joins the two sums, so
  // the tone's phase doesn't matter. A sine of amplitude 0.5 over N samples gives re near 0 and im
  // near 0.5 * N / 2, and 2 / N times that is 0.5 again.
  double re = 0, im = 0;
  for (long i = from; i < to; i++) {
    const double a = 2 * M_PI * hz * static_cast<double>(i) / MP3_RATE;
    re += v[static_cast<size_t>(i * ch + c)] * std::cos(a);
    im += v[static_cast<size_t>(i * ch + c)] * std::sin(a);
  }
  return 2 * std::sqrt(re * re + im * im) / static_cast<double>(to - from);
}

TEST_F(Conversion, MoreThanTwoChannelsFoldByTheFilesOwnLayout) {
  if (!have_program("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  // One tone per channel, each on the speaker ffmpeg's layout names; what
  // reaches each side of the MP3: every speaker of that side or of the
  // middle, never the low-frequency one.
  const struct {
    const char *how;  // the file's extension, and its encoder
    const char *layout;
    std::vector<std::string> speakers;
  } cases[] = {
      {"wav", "quad", {"FL", "FR", "BL", "BR"}},
      {"wav", "5.0", {"FL", "FR", "FC", "BL", "BR"}},
      {"wav", "4.0", {"FL", "FR", "FC", "BC"}},
      {"wav", "2.1", {"FL", "FR", "LFE"}},
      {"wav", "7.1", {"FL", "FR", "FC", "LFE", "BL", "BR", "SL", "SR"}},
      {"flac", "quad", {"FL", "FR", "BL", "BR"}},
      {"flac", "5.0", {"FL", "FR", "FC", "BL", "BR"}},
      {"flac", "5.1", {"FL", "FR", "FC", "LFE", "BL", "BR"}},
      {"ogg", "3.0", {"FL", "FR", "FC"}},
      {"ogg", "5.1", {"FL", "FR", "FC", "LFE", "BL", "BR"}},
      {"opus", "5.1", {"FL", "FR", "FC", "LFE", "BL", "BR"}},
      {"m4a", "4.0", {"FL", "FR", "FC", "BC"}},
      {"m4a", "5.0", {"FL", "FR", "FC", "BL", "BR"}},
  };
  for (const auto &c : cases) {
    const std::string name = std::string(c.layout) + "." + c.how;
    SCOPED_TRACE(name);
    const int n = static_cast<int>(c.speakers.size());
    std::string graph, inputs, map;
    // Channel k gets a tone of 330 + 140 * k Hz, so up to 1310 Hz for eight channels. For quad the
    // map becomes "0.0-FL|1.0-FR|2.0-BL|3.0-BR": input number, its channel 0, and the speaker it
    // goes to. The order of `speakers` therefore decides which tone belongs to which speaker.
    for (int k = 0; k < n; k++) {
      graph += "sine=f=" + std::to_string(330 + 140 * k) + ":d=0.6:sample_rate=48000[c" +
               std::to_string(k) + "];";
      inputs += "[c" + std::to_string(k) + "]";
      map += (k ? "|" : "") + std::to_string(k) + ".0-" + c.speakers[static_cast<size_t>(k)];
    }
    graph += inputs + "join=inputs=" + std::to_string(n) + ":channel_layout=" + c.layout +
             ":map=" + map + "[out]";
    const std::string how = c.how;
    std::vector<std::string> argv = {"ffmpeg",          "-nostdin", "-y",   "-loglevel", "error",
                                     "-filter_complex", graph,      "-map", "[out]"};
    // For WAV and FLAC ffmpeg picks the encoder by the file's extension; the others name theirs.
    // These options have to stand before the output path, which is why that is pushed last.
    if (how == "ogg") argv.insert(argv.end(), {"-c:a", "libvorbis"});
    if (how == "opus") argv.insert(argv.end(), {"-c:a", "libopus"});
    if (how == "m4a") argv.insert(argv.end(), {"-c:a", "aac", "-b:a", "384k"});
    argv.push_back(path(name.c_str()));
    ASSERT_EQ(0, run_program(argv));
    Converted a = convert(path(name.c_str()), how == "m4a" ? DEC_FFMPEG : DEC_SNDFILE, 256);
    ASSERT_TRUE(a.ok) << a.why;
    ASSERT_EQ(2, a.plan.out_channels);
    dir.put("folded.mp3", a.bytes);
    Decoder d;
    char why[256];
    ASSERT_TRUE(
        decoder_open(&d, DEC_MPG123, path("folded.mp3").c_str(), 0, nullptr, why, sizeof why));
    // Room for one second of stereo. The 0.6 s source is 26460 frames plus the encoder's padding,
    // so it fits.
    std::vector<float> out(static_cast<size_t>(44100 * 2));
    long got = 0;
    // decoder_read counts frames, not samples: the write position moves by two floats a frame, and
    // the room passed shrinks with `got`, so the buffer can't be overrun. Zero or a negative
    // result ends the loop.
    for (long k; (k = decoder_read(&d, out.data() + got * 2, 44100 - got, why, sizeof why)) > 0;)
      got += k;
    decoder_close(&d, 0, why, sizeof why);
    // The levels are measured up to sample 22050. With less decoded, the rest of the window would
    // be the buffer's zeros and every level would come out too low.
    ASSERT_GT(got, 22050);
    // Heard: within a sixth of the loudest tone; else it is the other
    // side's leak through the encoder, or nothing.
    std::vector<double> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
    double loudest = 0;
    for (int k = 0; k < n; k++) {
      // The window of 17640 samples is 0.4 s, in which each tone makes a whole number of cycles
      // (330 Hz makes 132, each further 140 Hz adds 56). The tones therefore cancel out of each
      // other's sums. Another window length or spacing of the tones could make a silent speaker
      // look heard. Starting at 0.1 s keeps the beginning of the MP3 out.
      l[static_cast<size_t>(k)] = tone_level(out, 2, 0, 330 + 140 * k, 4410, 22050);
      r[static_cast<size_t>(k)] = tone_level(out, 2, 1, 330 + 140 * k, 4410, 22050);
      // One reference for both sides, so a side that is wrongly silent can't set its own low
      // threshold.
      loudest = std::max({loudest, l[static_cast<size_t>(k)], r[static_cast<size_t>(k)]});
    }
    for (int k = 0; k < n; k++) {
      const std::string &s = c.speakers[static_cast<size_t>(k)];
      // The side is read from the last letter of the speaker's name: BL and SL go left, BR and SR
      // right. FC and BC belong to both sides and LFE to neither.
      const bool lfe = s == "LFE", centre = s == "FC" || s == "BC";
      const bool left = !lfe && (centre || s.back() == 'L');
      const bool right = !lfe && (centre || s.back() == 'R');
      // Compared as booleans, so the test fails both when a speaker is lost and when it turns up
      // on a side where it doesn't belong.
      EXPECT_EQ(left, l[static_cast<size_t>(k)] > loudest / 6) << s << " in the left";
      EXPECT_EQ(right, r[static_cast<size_t>(k)] > loudest / 6) << s << " in the right";
    }
  }
}

TEST_F(Conversion, AResampledToneKeepsItsPitchAndLevel) {
  // 1 kHz at 48 kHz, converted and decoded again: still 1 kHz, about as loud.
  const int64_t n = 48000;
  std::vector<float> v(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; i++)
    v[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * i / 48000));
  ASSERT_TRUE(write_samples(path("k.wav"), "wav", 48000, 1, v));
  Converted a = convert(path("k.wav"), DEC_SNDFILE);
  ASSERT_TRUE(a.ok) << a.why;
  dir.put("k.mp3", a.bytes);
  Decoder d;
  char why[256];
  ASSERT_TRUE(decoder_open(&d, DEC_MPG123, path("k.mp3").c_str(), 0, nullptr, why, sizeof why))
      << why;
  std::vector<float> out(static_cast<size_t>(60000));
  long got = 0;
  // The source is mono, so frames and floats count alike here and `got` needs no factor.
  for (long k; (k = decoder_read(&d, out.data() + got, 60000 - got, why, sizeof why)) > 0;)
    got += k;
  decoder_close(&d, 0, why, sizeof why);
  ASSERT_GT(got, 44100);
  // The middle half second: 500 periods, so 1000 sign changes, and an RMS of 0.5 / sqrt(2).
  int changes = 0;
  double sq = 0;
  for (long i = 11025; i < 11025 + 22050; i++) {
    if ((out[static_cast<size_t>(i)] < 0) != (out[static_cast<size_t>(i - 1)] < 0)) changes++;
    sq += out[static_cast<size_t>(i)] * out[static_cast<size_t>(i)];
  }
  // Played at 44.1 kHz without resampling, the tone would be 918.75 Hz and give about 919 changes,
  // far outside the tolerance of 4.
  EXPECT_NEAR(changes, 1000, 4);
  // The tolerance of 0.02 is about half a decibel.
  EXPECT_NEAR(std::sqrt(sq / 22050), 0.3536, 0.02);
}

TEST_F(Conversion, RefusalsAndFailuresSayWhy) {
  char why[256];
  ConvPlan p;
  dir.put("junk.flac", std::string(5000, 'x'));
  EXPECT_FALSE(convert_plan(path("junk.flac").c_str(), DEC_SNDFILE, 128, &p, why, sizeof why));
  // rfind from position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(std::string(why).rfind("cannot be decoded: ", 0), 0u) << why;
  EXPECT_FALSE(convert_plan(path("nothere.mp3").c_str(), DEC_MPG123, 128, &p, why, sizeof why));
  EXPECT_EQ(std::string(why).rfind("cannot be decoded: ", 0), 0u) << why;
  if (ffmpeg_available()) {
    EXPECT_FALSE(convert_plan(path("junk.flac").c_str(), DEC_FFMPEG, 128, &p, why, sizeof why));
    EXPECT_NE(std::string(why).find("cannot be decoded"), std::string::npos) << why;
  }
  // Must be paired with the call that sets it back to 0. The checks between the two are EXPECTs,
  // which don't leave the test, so a failure still reaches the reset.
  ffmpeg_pretend_missing(1);
  EXPECT_FALSE(convert_plan(path("junk.flac").c_str(), DEC_FFMPEG, 128, &p, why, sizeof why));
  EXPECT_STREQ(why, "needs the ffmpeg program to decode it (install the package ffmpeg)");
  ffmpeg_pretend_missing(0);
}

TEST_F(Conversion, ACutWavConvertsACutFlacFails) {
  // A WAV cut off in the middle converts what it holds (libsndfile goes by
  // the file's size); a FLAC cut off loses its sync: that file fails.
  for (const char *f : {"wav", "flac"}) {
    SCOPED_TRACE(f);
    const std::string full = std::string("full.") + f, cut = std::string("cut.") + f;
    ASSERT_TRUE(write_sndfile(path(full.c_str()), f, 44100, 2, 44100 * 2));
    std::vector<uint8_t> b = dir.get(full);
    // Half the file's bytes, header included: with H bytes of header and D of audio, (D - H) / 2
    // of audio remain. The WAV's length thus comes out a little under one second, hence the strict
    // comparison below.
    b.resize(b.size() / 2);
    dir.put(cut, b);
    Converted a = convert(path(cut.c_str()), DEC_SNDFILE);
    if (std::string(f) == "wav") {
      ASSERT_TRUE(a.ok) << a.why;
      EXPECT_LT(a.plan.out_frames, 44100);
      EXPECT_EQ(static_cast<int64_t>(a.bytes.size()), a.plan.size);
    } else {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.why, "decoding stopped at 0:01 of 0:02 (flac decoder lost sync)");
    }
  }
}

// A sink that cuts the source file to `keep` bytes at its first write: a
// source that shrinks while it is converted.
struct Shrink {
  // The file to cut and the MP3 bytes received so far; whether `bytes` is empty also tells if the
  // cut is still to be made.
  std::string path;
  off_t keep;
  std::vector<uint8_t> bytes;
};
int shrink_write(void *ctx, const unsigned char *p, size_t n) {
  Shrink *s = static_cast<Shrink *>(ctx);
  // Cuts only while nothing has been collected, which is the first write. If the cut fails, 0
  // gives the conversion up.
  if (s->bytes.empty() && truncate(s->path.c_str(), s->keep) != 0) return 0;
  s->bytes.insert(s->bytes.end(), p, p + n);
  return 1;
}

TEST_F(Conversion, ASourceThatDecodesShortOfItsLengthFailsAndSaysWhereItStopped) {
  // 4 s of FLAC at 44.1 kHz, damaged in the ways a file is found.
  ASSERT_TRUE(write_sndfile(path("whole.flac"), "flac", 44100, 2, 44100 * 4));
  const std::vector<uint8_t> whole = dir.get("whole.flac");
  std::vector<uint8_t> noisy = whole;
  // Overwrites 500 bytes in the middle with a pattern computed from the index, so the damage is
  // the same on every run. It lies about 2 s into the 4 s, which is where the reason must say
  // decoding stopped.
  for (size_t i = whole.size() / 2; i < whole.size() / 2 + 500; i++)
    noisy[i] = static_cast<uint8_t>(i * 7919 >> 3);
  dir.put("noisy.flac", noisy);
  dir.put("longer.flac", whole);
  // The audio stays whole; only the length claimed in the header is doubled, so the decoder ends
  // without an error at half the planned length.
  ASSERT_TRUE(test_flac_claim_length(path("longer.flac"), 44100 * 8));
  // A third of the bytes is roughly 1.3 s of audio, shown as 0:01.
  dir.put("short.flac", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 3));
  const struct {
    const char *file;
    const char *why;  // its start, or all of it
  } cases[] = {
      {"short.flac", "decoding stopped at 0:01 of 0:04 ("},
      {"noisy.flac", "decoding stopped at 0:02 of 0:04 ("},
      {"longer.flac", "decoding stopped at 0:04 of 0:08 (its audio ends early)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    Converted a = convert(path(c.file), DEC_SNDFILE);
    EXPECT_FALSE(a.ok);
    // The text in brackets is left open for the first two files.
    EXPECT_EQ(a.why.rfind(c.why, 0), 0u) << a.why;
    char why[256] = "";
    EXPECT_FALSE(convert_check(path(c.file).c_str(), a.plan, why, sizeof why));
    // The check without encoding must give the same reason as the conversion, word for word.
    EXPECT_EQ(a.why, why);
  }
  ConvPlan p;
  char why[256] = "";
  // This plan is made from the whole file and used again after the cut, so it still expects 4 s.
  // The passing check must come before that run, which spoils whole.flac for good.
  ASSERT_TRUE(convert_plan(path("whole.flac").c_str(), DEC_SNDFILE, 128, &p, why, sizeof why));
  EXPECT_TRUE(convert_check(path("whole.flac").c_str(), p, why, sizeof why)) << why;

  // Cut to a tenth once the first MP3 bytes are out.
  Shrink cut{path("whole.flac"), static_cast<off_t>(whole.size() / 10), {}};
  EXPECT_FALSE(convert_run(cut.path.c_str(), p, ConvSink{shrink_write, &cut}, nullptr, nullptr,
                           nullptr, why, sizeof why));
  EXPECT_EQ(std::string(why).rfind("decoding stopped at ", 0), 0u) << why;
}

TEST_F(Conversion, AStopEndsItAtOnce) {
  ASSERT_TRUE(write_sndfile(path("long.flac"), "flac", 48000, 2, 48000 * 20));
  // Set before the start: the flag has to be looked at before any MP3 bytes reach the sink, as the
  // empty vector below shows.
  std::atomic<int> stop{1};
  Converted a = convert(path("long.flac"), DEC_SNDFILE, 128, &stop);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.why, "stopped");
  EXPECT_TRUE(a.bytes.empty());
  // A plain return, not a skip: the part above has already been tested.
  if (!have_program("ffmpeg")) return;
  // Through the ffmpeg program: set while it runs.
  Case m4a{"long.m4a", "m4a", 44100, 2, DEC_FFMPEG};
  ASSERT_TRUE(make_source(path("long.m4a"), m4a, 44100 * 20));
  std::atomic<int> later{0};
  ConvPlan p;
  char why[256];
  ASSERT_TRUE(convert_plan(path("long.m4a").c_str(), DEC_FFMPEG, 128, &p, why, sizeof why)) << why;
  std::vector<uint8_t> out;
  std::atomic<int64_t> done{0};
  // Waits for the first counted output before raising the flag, so the stop arrives in a
  // conversion that is under way. The 20 s source leaves plenty to do at that moment.
  std::thread t([&] {
    while (done.load() == 0) std::this_thread::yield();
    later.store(1);
  });
  int ok = convert_run(path("long.m4a").c_str(), p, ConvSink{to_vector, &out}, &later, &done,
                       nullptr, why, sizeof why);
  // The thread holds references to `done` and `later`, and destroying a std::thread that was not
  // joined ends the program; so it is joined before the checks.
  t.join();
  EXPECT_FALSE(ok);
  EXPECT_STREQ(why, "stopped");
}

}  // namespace

namespace {

// A WAV stream in memory, handed out `step` bytes at a time.
struct Feed {
  // `at` is the read position and runs up to the size of `b`; `step` is the most that one read
  // hands out, however much is asked for.
  std::vector<uint8_t> b;
  size_t at = 0;
  size_t step = 1 << 20;
};
long feed_read(void *ctx, void *p, size_t n) {
  Feed *f = static_cast<Feed *>(ctx);
  // The smallest of what is asked, the step and what is left; at the end that is 0, which tells
  // the reader that the stream is over. The copy is then skipped, as an empty vector's data may be
  // null.
  size_t k = std::min({n, f->step, f->b.size() - f->at});
  if (k) memcpy(p, f->b.data() + f->at, k);
  f->at += k;
  return static_cast<long>(k);
}

// Least significant byte first, as RIFF has it: 0x01020304 becomes 04 03 02 01.
void put32(std::vector<uint8_t> &b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t> &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// RIFF/WAVE, an odd-sized chunk before "fmt ", the format, and "data" of
// `data_size` (as the header says) followed by `frames` frames.
std::vector<uint8_t> wav(int tag, int channels, int rate, int bits, uint32_t data_size, int frames,
                         bool extensible = false) {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
  // A RIFF size of all ones, as a writer leaves it that can't go back to fill in the length; a
  // reader must not rely on it.
  put32(b, 0xFFFFFFFFu);
  for (char c : std::string("WAVEjunk")) b.push_back(static_cast<uint8_t>(c));
  put32(b, 3);
  b.insert(b.end(), {1, 2, 3, 0});  // 3 bytes and the pad byte
  for (char c : std::string("fmt ")) b.push_back(static_cast<uint8_t>(c));
  // The extensible form is the 16 plain bytes, 2 for the length of the extension and the 22 bytes
  // of the extension itself: valid bits (2), channel mask (4) and sub-format (16). The first tag
  // is then 0xFFFE, and the real one opens the sub-format.
  put32(b, extensible ? 40 : 16);
  put16(b, static_cast<uint16_t>(extensible ? 0xFFFE : tag));
  put16(b, static_cast<uint16_t>(channels));
  put32(b, static_cast<uint32_t>(rate));
  put32(b, static_cast<uint32_t>(rate * channels * bits / 8));
  put16(b, static_cast<uint16_t>(channels * bits / 8));
  put16(b, static_cast<uint16_t>(bits));
  if (extensible) {
    put16(b, 22);
    put16(b, static_cast<uint16_t>(bits));
    put32(b, 3);
    put16(b, static_cast<uint16_t>(tag));
    b.insert(b.end(), 14, 0);
  }
  for (char c : std::string("data")) b.push_back(static_cast<uint8_t>(c));
  put32(b, data_size);
  for (int i = 0; i < frames * channels; i++) {
    // The first sample is -0.75 in every format, which the reading test relies on. The values are
    // quarters, so they scale without rounding: -0.75 is -24576 in 16 bits and -6291456 in 24. As
    // none reaches 1, no conversion to an integer overflows.
    const double v = (i % 7 - 3) / 4.0;  // -0.75 .. 0.75
    if (tag == 3 && bits == 32) {
      float f = static_cast<float>(v);
      uint32_t u;
      memcpy(&u, &f, 4);
      put32(b, u);
    } else if (bits == 16) {
      put16(b, static_cast<uint16_t>(static_cast<int16_t>(v * 32768)));
    } else if (bits == 24) {
      const int32_t s = static_cast<int32_t>(v * 8388608);
      for (int k = 0; k < 3; k++) b.push_back(static_cast<uint8_t>(s >> (8 * k)));
    } else {
      // Also taken for 8 bits, whose samples come out too wide; that case expects a refusal at the
      // header, before any sample is read.
      put32(b, static_cast<uint32_t>(static_cast<int32_t>(v * 2147483648.0)));
    }
  }
  return b;
}

TEST(WavPipe, ReadsWhatFfmpegWritesInAnySplit) {
  // A data size of 0 or 0xFFFFFFFF means reading to the end of the stream, while a true one is
  // obeyed: 60 bytes at 6 a frame give 10 frames, although 20 follow.
  struct {
    const char *what;
    std::vector<uint8_t> bytes;
    int frames;  // expected
  } cases[] = {
      {"float, no true size", wav(3, 2, 44100, 32, 0xFFFFFFFFu, 100), 100},
      {"float, extensible", wav(3, 2, 48000, 32, 0, 50, true), 50},
      {"16-bit, size 0", wav(1, 1, 22050, 16, 0, 33), 33},
      {"24-bit, true size shorter than the stream", wav(1, 2, 44100, 24, 6 * 10, 20), 10},
      {"32-bit PCM", wav(1, 6, 96000, 32, 0xFFFFFFFFu, 7), 7},
      {"a torn last frame",
       [] {
         std::vector<uint8_t> b = wav(1, 2, 44100, 16, 0, 9);
         // Nine frames of 4 bytes are 36; with 3 gone, 33 remain: 8 whole frames and a stray byte
         // that must not become a ninth.
         b.resize(b.size() - 3);
         return b;
       }(),
       8},
  };
  for (auto &c : cases)
    for (size_t step : {size_t{1}, size_t{5}, size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.what) + ", step " + std::to_string(step));
      Feed f{c.bytes, 0, step};
      WavPipe w;
      char why[128];
      ASSERT_TRUE(wav_read_header(&w, feed_read, &f, why, sizeof why)) << why;
      // 64 frames at a time, so the stream of 100 needs more than one call and the reader must
      // keep its place between them.
      std::vector<float> out(static_cast<size_t>(64 * w.channels));
      int total = 0;
      float first = 0;
      for (long k; (k = wav_read_frames(&w, feed_read, &f, out.data(), 64)) > 0;) {
        if (total == 0) first = out[0];
        for (long i = 0; i < k * w.channels; i++)
          ASSERT_LE(std::fabs(out[static_cast<size_t>(i)]), 1.0f);
        total += static_cast<int>(k);
      }
      EXPECT_EQ(total, c.frames);
      EXPECT_NEAR(first, -0.75f, 1e-4);
    }
}

TEST(WavPipe, RefusesBrokenHeaders) {
  std::vector<uint8_t> no_fmt = {'R', 'I', 'F', 'F', 0,   0,   0, 0, 'W', 'A',
                                 'V', 'E', 'd', 'a', 't', 'a', 0, 0, 0,   0};
  // The chunk's length is 0x7FFFFFFF, about 2 GB, and none of its content follows.
  std::vector<uint8_t> huge_chunk = {'R', 'I', 'F', 'F', 0,   0,   0,    0,    'W',  'A',
                                     'V', 'E', 'L', 'I', 'S', 'T', 0xFF, 0xFF, 0xFF, 0x7F};
  std::vector<uint8_t> bad_align = wav(1, 2, 44100, 16, 0, 1);
  // The offset is 44: the RIFF header (12), the junk chunk's header (8) and its padded body (4),
  // the "fmt " header (8), and the block align field 12 bytes into the format. The right value
  // would be 4. Any change to the chunks wav() writes moves this place.
  bad_align[12 + 8 + 4 + 8 + 12] = 3;  // block align 3 for two 16-bit channels
  std::vector<uint8_t> cut = wav(1, 2, 44100, 16, 0, 0);
  // "fmt " begins at byte 24 and its length field takes bytes 28 to 31, so the stream ends in the
  // middle of that field.
  cut.resize(30);
  struct {
    const char *what;
    std::vector<uint8_t> bytes;
    const char *why;
  } cases[] = {
      {"nothing", {}, "the decoder gave no audio"},
      {"not RIFF", std::vector<uint8_t>(40, 'x'), "the decoder's output is not a WAV stream"},
      {"data before fmt", no_fmt, "the decoder's WAV header is broken"},
      {"a chunk past 1 MB", huge_chunk, "the decoder's WAV header is broken"},
      {"8-bit", wav(1, 2, 44100, 8, 0, 1),
       "the decoder's WAV format is not one the converter reads"},
      {"no channels", wav(1, 0, 44100, 16, 0, 1),
       "the decoder's WAV format is not one the converter reads"},
      {"nine channels", wav(3, 9, 44100, 32, 0, 1),
       "the decoder's WAV format is not one the converter reads"},
      {"rate 0", wav(3, 2, 0, 32, 0, 1), "the decoder's WAV format is not one the converter reads"},
      {"block align", bad_align, "the decoder's WAV format is not one the converter reads"},
      {"header cut", cut, "the decoder's WAV header is broken"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    Feed f{c.bytes};
    WavPipe w;
    char why[128] = "";
    EXPECT_FALSE(wav_read_header(&w, feed_read, &f, why, sizeof why));
    EXPECT_STREQ(why, c.why);
  }
}

// Every name the converter takes by its ending alone is music by name, so
// that the screen, put and sync all take such a file for a song to convert.
TEST(ConvertKind, NamesTheConverterReadsAreMusicByName) {
  AudioProbe none;
  memset(&none, 0, sizeof none);  // the probe found no audio
  for (const char *ext :
       {"aac", "ac3", "alac", "ape", "au", "caf", "dts", "m4a",  "m4b", "mka", "mp4", "mpc",
        "oga", "tta", "webm", "wma", "wv", "AAC", "mp3", "flac", "txt", "jpg", "m3u"}) {
    const std::string name = std::string("x.") + ext;
    // Holds one way only: a name the converter takes must count as music, but music it doesn't
    // take passes. Names such as txt and jpg are tried so that the test fails should the converter
    // begin to take them while they are not music by name.
    if (convert_kind_for(&none, name.c_str()) >= 0) {
      EXPECT_TRUE(audio_named_as_music(name.c_str())) << name;
    }
  }
}

}  // namespace
