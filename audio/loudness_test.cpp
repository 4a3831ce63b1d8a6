// The loudness meter on tones made at known loudness, the measure kept in
// the library index, and the album's loudness of its songs.
#include "audio/loudness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "audio/decode.h"
#include "audio/libindex.h"
#include "audio/libs.h"
#include "audio/test_audio.h"
#include "platform/test_support.h"

namespace {

int audio_loudness_tp(const char *path, int kind, SongLoudness *out, char *why, size_t n) {
  return audio_loudness(path, kind, 1, out, why, n);
}

TEST(Loudness, TonesMeasureAsMade) {
  TempDrive drive;
  const struct {
    const char *name, *format;
    double lufs;
    long rate;
    int channels;
  } cases[] = {
      {"quiet.flac", "flac", -30, 44100, 2},
      {"loud.wav", "wav", -8, 48000, 2},
      {"mono.flac", "flac", -20, 96000, 1},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(1, test_write_tone_at(drive.host(c.name), c.format, 4, c.lufs, c.rate, c.channels));
    SongLoudness l;
    char why[256];
    ASSERT_EQ(1, audio_loudness_tp(("c:/" + std::string(c.name)).c_str(), DEC_SNDFILE, &l, why,
                                   sizeof why))
        << c.name << ": " << why;
    EXPECT_NEAR(c.lufs, l.lufs, 0.2) << c.name;
    // A sine's true peak is its amplitude: 3 dB over its loudness in one
    // channel, as loud as it is in two.
    EXPECT_NEAR(c.lufs + (c.channels == 1 ? 3.01 : 0), l.peak_db, 0.2) << c.name;
    EXPECT_EQ(c.rate * 4, l.frames) << c.name;
    EXPECT_EQ(c.rate, l.rate) << c.name;
  }
}

// A 997 Hz sine at `dbfs` (its peak) in the channels `on` marks, for
// `seconds`, after what `pcm` holds.
void tone(std::vector<float> &pcm, int channels, int rate, double seconds, double dbfs,
          unsigned on = ~0u) {
  const double amp = std::pow(10.0, dbfs / 20.0);
  const long n = std::lround(seconds * rate);
  const size_t at = pcm.size();
  pcm.resize(at + static_cast<size_t>(n * channels));
  for (long i = 0; i < n; i++)
    for (int c = 0; c < channels; c++)
      if (on >> c & 1)
        pcm[at + static_cast<size_t>(i * channels + c)] =
            static_cast<float>(amp * std::sin(2 * M_PI * 997 * i / rate));
}

// The meter's loudness and peak of `pcm`, fed in chunks of an odd size.
void meter(const std::vector<float> &pcm, int channels, int rate, const uint32_t *speakers,
           double *lufs, double *peak, int true_peak = 0) {
  LoudnessMeter m;
  char why[256];
  ASSERT_EQ(1, loudness_open(&m, channels, rate, speakers, true_peak, why, sizeof why)) << why;
  const long frames = static_cast<long>(pcm.size()) / channels;
  for (long i = 0; i < frames; i += 3001)
    ASSERT_EQ(1, loudness_add(&m, pcm.data() + i * channels, std::min(3001L, frames - i), why,
                              sizeof why));
  loudness_result(&m, lufs, peak);
  loudness_close(&m);
}

// The gates and the channels' weights: tones in turn, at the rates of
// most music.
TEST(Loudness, TheMeterGatesAndWeighsTheChannels) {
  const uint32_t five[] = {SPK_FL, SPK_FR, SPK_FC, SPK_BL, SPK_BR};  // WAV's 5.0
  const uint32_t vorbis51[] = {SPK_FL, SPK_FC, SPK_FR, SPK_BL, SPK_BR, SPK_LFE};
  const struct {
    const char *what;
    int channels;
    const uint32_t *speakers;
    std::vector<std::pair<double, double>> parts;  // seconds at dBFS, in every channel
    double lufs;
  } cases[] = {
      {"one tone", 2, nullptr, {{5, -23}}, -23},
      // Under the relative gate (10 LU under the mean): left out.
      {"quiet parts", 2, nullptr, {{2.5, -36}, {15, -23}, {2.5, -36}}, -23},
      // Under the absolute gate (-70 LUFS): not even in the mean, which
      // would else let the quiet parts in (-24.1).
      {"near silence", 2, nullptr, {{20, -72}, {2.5, -36}, {15, -23}, {2.5, -36}, {20, -72}}, -23},
      // Over the relative gate, though 6 dB apart: the power's mean.
      {"loud and less loud", 2, nullptr, {{5, -26}, {5.025, -20}, {5, -26}}, -23},
      {"mono", 1, nullptr, {{5, -20}}, -23.01},
      // The fronts at -28 dBFS, the surrounds (the fourth and the fifth) at
      // -24.5 and +1.5 dB over them: 3 x -31.01 LUFS and 2 x -26.01.
      {"5.0", 5, five, {{5, -28}}, -21.32},
      // The same, and a loud low-frequency channel that counts for nothing.
      {"5.1 in Vorbis's order", 6, vorbis51, {{5, -28}}, -21.32},
  };
  for (const auto &c : cases)
    for (int rate : {44100, 48000, 96000}) {
      std::vector<float> pcm;
      for (const auto &[secs, dbfs] : c.parts) tone(pcm, c.channels, rate, secs, dbfs, 0x07);
      if (c.channels >= 5) {  // the surrounds, and the low-frequency channel of six
        std::vector<float> more, lfe;
        tone(more, c.channels, rate, c.parts[0].first, -24.5, 0x18);
        tone(lfe, c.channels, rate, c.parts[0].first, -6, c.channels == 6 ? 0x20 : 0);
        for (size_t i = 0; i < pcm.size(); i++) pcm[i] += more[i] + lfe[i];
      }
      double lufs, peak;
      meter(pcm, c.channels, rate, c.speakers, &lufs, &peak);
      EXPECT_NEAR(c.lufs, lufs, 0.1) << c.what << " at " << rate;
    }
}

TEST(Loudness, TheMeterTakesAnyRateAndWhatNoSumTakes) {
  // The same tone, mono, at the rates the converter takes: one loudness,
  // and the sample peak is the tone's amplitude.
  for (int rate : {8000, 22050, 44100, 192000}) {
    std::vector<float> pcm;
    tone(pcm, 1, rate, 5, -10);
    double lufs, peak;
    meter(pcm, 1, rate, nullptr, &lufs, &peak);
    EXPECT_NEAR(-13.01, lufs, 0.1) << rate;
    EXPECT_NEAR(-10.0, peak, 0.01) << rate;
  }
  // A burst of samples that are no number, or infinite, is a moment of
  // silence: the rest measures as it is.
  std::vector<float> pcm;
  tone(pcm, 2, 44100, 10, -20);
  for (size_t i = 200000; i < 200100; i++) pcm[i] = i % 2 ? NAN : INFINITY;
  double lufs, peak;
  meter(pcm, 2, 44100, nullptr, &lufs, &peak);
  EXPECT_NEAR(-20.0, lufs, 0.1);
  // Its true peak is full scale, as the infinite samples convert (clipped),
  // where it was infinite.
  meter(pcm, 2, 44100, nullptr, &lufs, &peak, 1);
  EXPECT_EQ(0.0, peak);
  // And silence is the floor.
  meter(std::vector<float>(88200), 2, 44100, nullptr, &lufs, &peak);
  EXPECT_EQ(LOUDNESS_FLOOR, lufs);
  EXPECT_EQ(LOUDNESS_FLOOR, peak);
}

// libebur128's true peak of the whole of `pcm`, through the module, in dB.
double whole_true_peak(const std::vector<float> &pcm, int channels, int rate) {
  char why[256];
  const AudioLibs *libs = audio_libs(why, sizeof why);
  EXPECT_NE(nullptr, libs) << why;
  if (!libs) return 0;
  LoudnessMeter m{};
  m.channels = channels;
  EXPECT_EQ(1, libs->true_peak_open(&m, channels, rate, why, sizeof why)) << why;
  EXPECT_EQ(1, libs->true_peak_add(&m, pcm.data(), static_cast<long>(pcm.size()) / channels, why,
                                   sizeof why));
  const double p = libs->true_peak_result(&m);
  libs->true_peak_close(&m);
  return p > 0 ? 20.0 * std::log10(p) : LOUDNESS_FLOOR;
}

// The meter's true peak, given the frames near the highest samples only, is
// the one libebur128 gives the whole song, to the bit: signals of large
// peaks between the samples, a song quiet but for one moment, windows of
// the interpolator's worst case just under and over the peak, at the rates
// of its three filters, fed in chunks of several sizes.
TEST(Loudness, TheTruePeakOfTheFramesNearThePeakIsTheWholeSongs) {
  TempDrive drive;
  TempDir cache;
  ScopedCacheHome home(cache.root());
  library_index_reset();
  int n = 0;
  uint32_t seed = 1;
  auto noise = [&seed] {  // uniform in -1 .. 1, the same on every machine
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / (1 << 23) - 1.0;
  };
  // Pink-ish noise: white through three leaky sums (about -3 dB an octave).
  auto pink = [&noise](double amp) {
    double b0 = 0, b1 = 0, b2 = 0;
    return [=, &noise](double) mutable {
      const double w = noise();
      b0 = 0.99765 * b0 + w * 0.0990460;
      b1 = 0.96300 * b1 + w * 0.2965164;
      b2 = 0.57000 * b2 + w * 1.0526913;
      return amp * (b0 + b1 + b2 + w * 0.1848) / 3;
    };
  };
  // The interpolator's worst window: the signs of its half-way phase's taps.
  auto worst = [](double t, double at, double amp) {
    const double u = t - at - 11.5;
    return std::fabs(u) < 12 ? (static_cast<int>(std::fabs(u)) % 2 ? -amp : amp) : 0.0;
  };
  using Wave = std::function<double(double frame, int rate)>;
  const struct {
    const char *what;
    std::function<Wave()> make;
  } cases[] = {
      {"pink noise",
       [&] {
         auto p = pink(0.05);
         return Wave([=](double, int) mutable { return p(0); });
       }},
      {"a tone near the top",
       [] { return Wave([](double t, int) { return 0.5 * std::sin(2 * M_PI * 0.47 * t); }); }},
      {"a quarter-rate tone between its peaks",
       [] { return Wave([](double t, int) { return 0.6 * std::sin(M_PI / 2 * t + M_PI / 4); }); }},
      {"a square wave",
       [] {
         return Wave(
             [](double t, int r) { return std::fmod(t * 1000.0 / r, 1.0) < 0.5 ? 0.8 : -0.8; });
       }},
      // The second click the higher: by then it stands alone, its window
      // of quiet frames the meter's to find.
      {"quiet but for two clicks",
       [&] {
         auto p = pink(0.05);
         return Wave([=](double t, int r) mutable {
           const double q = p(0);
           const double a = std::round(0.2 * r), b = std::round(0.61 * r);
           return t == a ? 0.8 : t == a + 1 ? -0.8 : t == b ? 0.9 : t == b + 1 ? -0.9 : q;
         });
       }},
      {"silence", [] { return Wave([](double, int) { return 0.0; }); }},
      {"a clipped master",
       [&] {
         auto p = pink(3.0);
         return Wave([=](double, int) mutable { return std::clamp(p(0), -1.0, 1.0); });
       }},
      // Windows that the filter takes over the peak (0.9, first) from
      // samples under it: just over the peak over the filter's gain (1.864
      // four times over, 2.307 twice), and just under the threshold.
      // Alone, the window the filter takes farthest over its samples.
      {"the filter's worst window alone",
       [&] {
         return Wave([&worst](double t, int r) { return worst(t, std::round(0.3 * r), 0.4); });
       }},
      {"the filter's worst windows",
       [&] {
         return Wave([&worst](double t, int r) {
           const double over = r < 96000 ? 0.49 : 0.395, under = r < 96000 ? 0.449 : 0.359;
           return (t == std::round(0.1 * r) ? 0.9 : 0.0) + worst(t, std::round(0.2 * r), over) +
                  worst(t, std::round(0.6 * r), under);
         });
       }},
  };
  const struct {
    int channels;
    long chunk;
  } layouts[] = {{1, 7}, {2, 4096}, {6, 1000}};
  for (const auto &c : cases)
    for (int rate : {44100, 48000, 96000, 192000})
      for (const auto &l : layouts) {
        std::vector<float> pcm(static_cast<size_t>(rate * l.channels));
        for (int ch = 0; ch < l.channels; ch++) {
          // Each channel its own wave, a few frames later and a little quieter.
          Wave w = c.make();
          for (long i = 0; i < rate; i++)
            pcm[static_cast<size_t>(i * l.channels + ch)] =
                i >= 3 * ch ? static_cast<float>(w(i - 3 * ch, rate) * (1 - 0.02 * ch)) : 0.0f;
        }
        LoudnessMeter m;
        char why[256];
        ASSERT_EQ(1, loudness_open(&m, l.channels, rate, nullptr, 1, why, sizeof why)) << why;
        for (long i = 0; i < rate; i += l.chunk)
          ASSERT_EQ(1, loudness_add(&m, pcm.data() + i * l.channels, std::min(l.chunk, rate - i),
                                    why, sizeof why));
        double lufs, peak;
        loudness_result(&m, &lufs, &peak);
        loudness_close(&m);
        EXPECT_EQ(whole_true_peak(pcm, l.channels, rate), peak)
            << c.what << " at " << rate << ", " << l.channels << " channels";
        if (l.channels != 2) continue;
        // A file's, measured without it and asked next: from the frames its
        // measure kept, as measured whole.
        const std::string name = "s" + std::to_string(n++) + ".wav", path = "c:/" + name;
        ASSERT_EQ(1, test_write_pcm(drive.host(name), "wav", pcm, rate, 2));
        SongLoudness first, kept, whole;
        library_index_enable(true);
        ASSERT_EQ(1, audio_loudness(path.c_str(), DEC_SNDFILE, LOUDNESS_PEAK_FIRST, &first, why,
                                    sizeof why))
            << why;
        ffmpeg_pretend_missing(1);
        ASSERT_EQ(1, audio_loudness(path.c_str(), DEC_FFMPEG, 1, &kept, why, sizeof why)) << why;
        ffmpeg_pretend_missing(0);
        library_index_enable(false);
        ASSERT_EQ(1, audio_loudness_tp(path.c_str(), DEC_SNDFILE, &whole, why, sizeof why)) << why;
        EXPECT_EQ(whole.peak_db, kept.peak_db) << c.what << " at " << rate << ", kept";
        // The sample peak, raised as far as a true peak can pass it, is
        // never under the true peak: the gain's limit may rely on it.
        if (first.peak_db > LOUDNESS_FLOOR) {
          EXPECT_LE(whole.peak_db, first.peak_db + LOUDNESS_INTERSAMPLE_DB)
              << c.what << " at " << rate;
        }
      }
  library_index_reset();
}

TEST(Loudness, SilenceAndAFileThatDoesNotDecode) {
  TempDrive drive;
  ASSERT_EQ(1, test_write_tone_at(drive.host("hush.wav"), "wav", 2, -200));
  SongLoudness l;
  char why[256] = "";
  ASSERT_EQ(1, audio_loudness_tp("c:/hush.wav", DEC_SNDFILE, &l, why, sizeof why));
  EXPECT_EQ(LOUDNESS_FLOOR, l.lufs);
  EXPECT_EQ(LOUDNESS_FLOOR, l.peak_db);
  char text[64];
  loudness_text(l, text, sizeof text);
  EXPECT_STREQ("silent", text);

  drive.put("junk.flac", std::string(5000, 'x'));
  EXPECT_EQ(0, audio_loudness_tp("c:/junk.flac", DEC_SNDFILE, &l, why, sizeof why));
  EXPECT_NE('\0', why[0]);
}

TEST(Loudness, AMeasureIsKeptInTheIndexUntilTheFileChanges) {
  TempDrive drive;
  TempDir cache;
  ScopedCacheHome home(cache.root());
  library_index_reset();
  library_index_enable(true);
  ASSERT_EQ(1, test_write_tone_at(drive.host("a.flac"), "flac", 3, -8));
  const std::string a = "c:/a.flac";
  SongLoudness first, again;
  char why[256];
  ASSERT_EQ(1, audio_loudness_tp(a.c_str(), DEC_SNDFILE, &first, why, sizeof why)) << why;
  ASSERT_EQ(1, library_index_save(why, sizeof why)) << why;
  library_index_reset();  // a new process

  // Found without decoding: a decoder that cannot run is never asked.
  ffmpeg_pretend_missing(1);
  EXPECT_EQ(1, audio_loudness_tp(a.c_str(), DEC_FFMPEG, &again, why, sizeof why)) << why;
  EXPECT_NEAR(first.lufs, again.lufs, 0.001);
  EXPECT_NEAR(first.peak_db, again.peak_db, 0.001);
  EXPECT_EQ(first.frames, again.frames);

  // A sample peak asked for: the true one known serves.
  EXPECT_EQ(1, audio_loudness(a.c_str(), DEC_FFMPEG, 0, &again, why, sizeof why)) << why;
  EXPECT_EQ(1, again.true_peak);

  // Changed: measured again.
  ASSERT_EQ(1, test_write_tone_at(drive.host("a.flac"), "flac", 3, -30));
  EXPECT_EQ(0, audio_loudness_tp(a.c_str(), DEC_FFMPEG, &again, why, sizeof why));
  ffmpeg_pretend_missing(0);
  ASSERT_EQ(1, audio_loudness_tp(a.c_str(), DEC_SNDFILE, &again, why, sizeof why)) << why;
  EXPECT_NEAR(-30, again.lufs, 0.2);
  // Only the sample peak known: the true one is measured when asked for.
  ASSERT_EQ(1, test_write_tone_at(drive.host("b.wav"), "wav", 3, -12));
  ASSERT_EQ(1, audio_loudness("c:/b.wav", DEC_SNDFILE, 0, &again, why, sizeof why)) << why;
  EXPECT_EQ(0, again.true_peak);
  EXPECT_NEAR(-12, again.peak_db, 0.2);
  ffmpeg_pretend_missing(1);
  EXPECT_EQ(0, audio_loudness("c:/b.wav", DEC_FFMPEG, 1, &again, why, sizeof why));
  // Measured first with the frames near its peak kept: the true one, asked
  // for next, comes from them, decoding nothing, and is the one the whole
  // song gives; once they are let go, it is measured again.
  ffmpeg_pretend_missing(0);
  ASSERT_EQ(1, test_write_tone_at(drive.host("c.wav"), "wav", 3, -12));
  ASSERT_EQ(1,
            audio_loudness("c:/c.wav", DEC_SNDFILE, LOUDNESS_PEAK_FIRST, &again, why, sizeof why))
      << why;
  EXPECT_EQ(0, again.true_peak);
  loudness_forget_kept();
  ffmpeg_pretend_missing(1);
  EXPECT_EQ(0, audio_loudness("c:/c.wav", DEC_FFMPEG, 1, &again, why, sizeof why));
  ffmpeg_pretend_missing(0);
  ASSERT_EQ(1, test_write_tone_at(drive.host("b.wav"), "wav", 3, -14));
  ASSERT_EQ(1,
            audio_loudness("c:/b.wav", DEC_SNDFILE, LOUDNESS_PEAK_FIRST, &again, why, sizeof why))
      << why;
  ffmpeg_pretend_missing(1);
  SongLoudness kept;
  ASSERT_EQ(1, audio_loudness("c:/b.wav", DEC_FFMPEG, 1, &kept, why, sizeof why)) << why;
  EXPECT_EQ(1, kept.true_peak);
  EXPECT_EQ(again.lufs, kept.lufs);
  ffmpeg_pretend_missing(0);
  library_index_enable(false);
  ASSERT_EQ(1, audio_loudness_tp("c:/b.wav", DEC_SNDFILE, &again, why, sizeof why)) << why;
  EXPECT_EQ(again.peak_db, kept.peak_db);
  library_index_reset();
}

TEST(Loudness, AnAlbumIsTheMeanPowerOfItsSongsByLength) {
  const struct {
    SongLoudness songs[3];
    size_t count;
    double album;
  } cases[] = {
      {{{-20, -5, 441000, 44100, 1}, {-20, -3, 882000, 44100, 1}}, 2, -20},
      // Twice as long at 3 dB more.
      {{{-20, -5, 441000, 44100, 1}, {-17, -3, 882000, 44100, 1}},
       2,
       10 * log10((1 + 2 * pow(10, 0.3)) / 3) - 20},
      // A silent song is no part of it; all silent is silence.
      {{{-12, -1, 44100, 44100, 1}, {LOUDNESS_FLOOR, LOUDNESS_FLOOR, 44100, 44100, 1}}, 2, -12},
      {{{LOUDNESS_FLOOR, LOUDNESS_FLOOR, 44100, 44100, 1}}, 1, LOUDNESS_FLOOR},
      {{}, 0, LOUDNESS_FLOOR},
  };
  for (const auto &c : cases) EXPECT_NEAR(c.album, album_loudness(c.songs, c.count), 1e-9);
}

TEST(Loudness, TheTextInfoShows) {
  const struct {
    double lufs, peak;
    const char *text;
    int true_peak = 1;
  } cases[] = {
      {-9.84, 0.41, "-9.8 LUFS, peak +0.4 dBTP"},
      {-23.0, -0.02, "-23.0 LUFS, peak +0.0 dBTP"},
      {-30.0, -12.35, "-30.0 LUFS, peak -12.3 dBTP"},
      // Only the sample peak known: said as such.
      {-9.84, -3.46, "-9.8 LUFS, sample peak -3.5 dBFS", 0},
  };
  for (const auto &c : cases) {
    char text[64];
    loudness_text({c.lufs, c.peak, 44100, 44100, c.true_peak}, text, sizeof text);
    EXPECT_STREQ(c.text, text);
  }
}

}  // namespace
