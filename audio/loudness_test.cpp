// The loudness meter on tones made at known loudness, the measure kept in
// the library index, and the album's loudness of its songs.
#include "audio/loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "audio/decode.h"
#include "audio/libindex.h"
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
  ffmpeg_pretend_missing(0);
  library_index_enable(false);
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
  } cases[] = {
      {-9.84, 0.41, "-9.8 LUFS, peak +0.4 dBTP"},
      {-23.0, -0.02, "-23.0 LUFS, peak +0.0 dBTP"},
      {-30.0, -12.35, "-30.0 LUFS, peak -12.3 dBTP"},
  };
  for (const auto &c : cases) {
    char text[64];
    loudness_text({c.lufs, c.peak, 44100, 44100, 1}, text, sizeof text);
    EXPECT_STREQ(c.text, text);
  }
}

}  // namespace
