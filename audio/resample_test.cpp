#include "audio/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/encode.h"

namespace {

// All of `in` (frames of `ch` channels) through a resampler from `rate`,
// handed over in calls of the sizes in `cuts` in turn, then drained.
std::vector<float> resample(const std::vector<float> &in, int ch, int rate,
                            const std::vector<long> &cuts) {
  Resampler r;
  char why[256] = "";
  EXPECT_TRUE(resampler_open(&r, ch, rate, why, sizeof why)) << why;
  std::vector<float> out, buf(4096 * 2);
  const long frames = static_cast<long>(in.size()) / ch, room = 4096;
  long at = 0;
  for (size_t c = 0; at < frames; c++) {
    const long cut = std::min(cuts[c % cuts.size()], frames - at);
    for (long taken = 0; taken < cut;) {
      long used = 0;
      const long k = resampler_process(&r, in.data() + (at + taken) * ch, cut - taken, &used,
                                       buf.data(), room, why, sizeof why);
      EXPECT_GE(k, 0) << why;
      if (k < 0 || (k == 0 && used == 0)) return out;
      out.insert(out.end(), buf.begin(), buf.begin() + k * ch);
      taken += used;
    }
    at += cut;
  }
  for (;;) {
    long used = 0;
    const long k = resampler_process(&r, nullptr, 0, &used, buf.data(), room, why, sizeof why);
    EXPECT_GE(k, 0) << why;
    if (k <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + k * ch);
  }
  resampler_close(&r);
  return out;
}

std::vector<float> tone(double hz, int rate, long frames, int ch, double amp = 0.5) {
  std::vector<float> v(static_cast<size_t>(frames * ch));
  for (long i = 0; i < frames; i++)
    for (int c = 0; c < ch; c++)
      v[static_cast<size_t>(i * ch + c)] =
          static_cast<float>(amp * std::sin(2 * M_PI * hz * (c + 1) * i / rate));
  return v;
}

double rms(const std::vector<float> &v, size_t from, size_t to) {
  double sq = 0;
  for (size_t i = from; i < to; i++) sq += static_cast<double>(v[i]) * v[i];
  return std::sqrt(sq / static_cast<double>(to - from));
}

TEST(Resampler, SameSamplesHoweverTheInputIsCut) {
  // The conversion cache and a second sync take the output to be the same
  // bytes every time, and a decoder (the ffmpeg program's pipe) hands over
  // audio in pieces of any size.
  for (int rate : {48000, 96000, 22050}) {
    SCOPED_TRACE(rate);
    const std::vector<float> in = tone(997, rate, rate * 2, 2);
    const std::vector<float> even = resample(in, 2, rate, {1024});
    const std::vector<float> odd = resample(in, 2, rate, {1, 4093, 77, 1500, 3});
    ASSERT_EQ(even.size(), odd.size());
    EXPECT_EQ(0, memcmp(even.data(), odd.data(), even.size() * sizeof(float)));
    EXPECT_TRUE(even == resample(in, 2, rate, {1024}));
  }
}

TEST(Resampler, KeepsTheLengthTimingAndLevelAndDropsWhatCannotBeHeld) {
  const struct {
    int rate;
    double above;  // a tone above 22.05 kHz the output cannot hold, 0: none
  } cases[] = {{48000, 23000}, {96000, 30000}, {88200, 40000}, {32000, 0}, {8000, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rate);
    const long n = c.rate;  // one second
    // An impulse half way: it comes out at the same time, not later.
    std::vector<float> in(static_cast<size_t>(n), 0.0f);
    in[static_cast<size_t>(n / 2)] = 1.0f;
    std::vector<float> out = resample(in, 1, c.rate, {1024});
    EXPECT_NEAR(static_cast<double>(out.size()), static_cast<double>(n) * MP3_RATE / c.rate, 1.0);
    size_t peak = 0;
    for (size_t i = 0; i < out.size(); i++)
      if (std::fabs(out[i]) > std::fabs(out[peak])) peak = i;
    EXPECT_NEAR(static_cast<double>(peak), MP3_RATE / 2.0, 1.0);

    // A 1 kHz tone keeps its level to the last sample (the tail is drained).
    out = resample(tone(1000, c.rate, n, 1), 1, c.rate, {1024});
    ASSERT_GT(out.size(), 44000u);
    EXPECT_NEAR(rms(out, 2000, out.size() - 2000), 0.5 / std::sqrt(2.0), 0.005);
    EXPECT_GT(rms(out, out.size() - 200, out.size()), 0.3);

    if (c.above == 0) continue;
    // One above the output's Nyquist frequency is gone, not folded back.
    out = resample(tone(c.above, c.rate, n, 1), 1, c.rate, {1024});
    EXPECT_LT(rms(out, 2000, out.size() - 2000), 1e-6);  // over 110 dB down
  }
}

TEST(Resampler, RefusesWhatItCannotDo) {
  Resampler r;
  char why[256] = "";
  EXPECT_FALSE(resampler_open(&r, 3, 48000, why, sizeof why));
  EXPECT_STRNE("", why);
  why[0] = 0;
  EXPECT_FALSE(resampler_open(&r, 2, 0, why, sizeof why));
  EXPECT_STRNE("", why);
  long used = 1;
  float out[8];
  EXPECT_EQ(-1, resampler_process(&r, nullptr, 0, &used, out, 4, why, sizeof why));
  EXPECT_EQ(0, used);
  resampler_close(&r);
}

}  // namespace
