#include "audio/decode.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "audio/convert_testutil.h"
#include "audio/test_audio.h"
#include "platform/test_support.h"

namespace {

// Whether the process the script wrote its number into is gone (ended and
// collected: a zombie would still answer).
bool child_gone(const TempDir &dir) {
  std::vector<uint8_t> b = dir.get("pid");
  const int pid = atoi(std::string(b.begin(), b.end()).c_str());
  return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(FfmpegChild, ItsWarningsAreReadAsTheyComeAndOnlyTheirTailKept) {
  // Warnings on stderr before, between and after 1.5 s of audio (far more
  // than a pipe holds, either way): the audio all arrives.
  TempDir src;
  const int64_t frames = 66150;
  ASSERT_TRUE(write_sndfile(src.host("a.wav"), "wav", 44100, 2, frames));
  const std::string warn =
      "i=0; while [ $i -lt 1500 ]; do echo \"[aac @ 0x5] Number of bands (60) exceeds limit "
      "(40).\" >&2; i=$((i+1)); done\n";
  FakeFfmpeg fake(warn + "head -c 300000 '" + src.host("a.wav") + "'\n" + warn +
                  "tail -c +300001 '" + src.host("a.wav") + "'\n" + warn);
  Decoder d;
  char why[256] = "";
  ASSERT_TRUE(decoder_open(&d, DEC_FFMPEG, src.host("a.wav").c_str(), 0, nullptr, why, sizeof why))
      << why;
  std::vector<float> out(4096 * 2);
  int64_t got = 0;
  for (long k; (k = decoder_read(&d, out.data(), 4096, why, sizeof why)) > 0;) got += k;
  EXPECT_EQ(got, frames) << why;
  EXPECT_EQ(decoder_close(&d, 1, why, sizeof why), 1) << why;
  EXPECT_LE(d.err_len, sizeof d.err_text);
  EXPECT_NE(std::string(d.err_text, d.err_len).find("Number of bands"), std::string::npos);
}

TEST(FfmpegChild, EveryWaitEndsOnAStopOrASilentMinuteAndCollectsTheChild) {
  TempDir src;
  ASSERT_TRUE(write_sndfile(src.host("a.wav"), "wav", 44100, 1, 4410));
  struct Case {
    const char *name;
    std::string script;
    bool signal;      // an end signal pending (else the clock runs on)
    bool opens;       // the header comes, so the wait that ends is the last one
    const char *why;  // what the open, or else the close, says
  } cases[] = {
      {"silent from the start", "exec sleep 100000\n", false, false,
       "cannot be decoded: the ffmpeg program wrote nothing for a minute and was ended"},
      {"a signal while it plans", "exec sleep 100000\n", true, false, "stopped"},
      {"silent after its audio", "cat '" + src.host("a.wav") + "'\nexec sleep 100000\n", false,
       true, "decoding failed: the ffmpeg program wrote nothing for a minute and was ended"},
      {"a signal after its audio", "cat '" + src.host("a.wav") + "'\nexec sleep 100000\n", true,
       true, "stopped"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakeFfmpeg fake(c.script);
    // Each reading of the clock is a second later: a minute passes in a
    // few polls of the pipes.
    ScopedFakeClock clock(1000ull * 1000 * 1000);
    Decoder d;
    char why[256] = "";
    // The signal comes once the child runs.
    std::thread signal([&] {
      if (!c.signal || c.opens) return;
      while (fake.dir().get("pid").empty()) std::this_thread::yield();
      g_signal_pending = SIGTERM;
    });
    const int opened =
        decoder_open(&d, DEC_FFMPEG, src.host("a.wav").c_str(), 0, nullptr, why, sizeof why);
    signal.join();
    EXPECT_EQ(opened, c.opens ? 1 : 0) << why;
    if (opened) {
      std::vector<float> out(8192);
      while (decoder_read(&d, out.data(), 8192, why, sizeof why) > 0) {
      }
      if (c.signal) g_signal_pending = SIGTERM;
      EXPECT_EQ(decoder_close(&d, 1, why, sizeof why), 0);
    }
    g_signal_pending = 0;
    EXPECT_STREQ(why, c.why);
    EXPECT_EQ(d.child, -1);
    EXPECT_TRUE(child_gone(fake.dir()));
  }
}

}  // namespace
