// Converted files through the link onto the emulated player: the size known
// before, the file that plays after, the cache hit the second time, a stop.
#include "app/convert_up.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <iterator>

#include "app/commands_testutil.h"
#include "app/transfer.h"
#include "audio/probe.h"
#include "audio/test_audio.h"
#include "devicelink/crio.h"
#include "platform/process.h"
#include "session/session.h"

namespace {

class ConvertUpTest : public CommandTest {
 protected:
  void TearDown() override {
    conv_.reset();
    set_conversion_wait_hook(nullptr);
    CommandTest::TearDown();
  }
  static void report() { reported.push_back(last_error); }
  static inline std::vector<std::string> reported;

  // The converted source of the PC file c:/`rel`, added to the batch and measured.
  std::shared_ptr<ConvertedSource> add(const std::string &rel, std::string *why = nullptr) {
    AudioProbe p;
    std::string path = "c:/" + rel;
    EXPECT_TRUE(audio_probe_file(path.c_str(), &p));
    char w[512] = "";
    auto s = conv_->add(path.c_str(), rel.substr(rel.rfind('/') + 1).c_str(), p, w, sizeof w);
    if (s && !s->Measure(w, sizeof w)) s = nullptr;
    if (why) *why = w;
    return s;
  }
  // A new batch of conversions at `kbps`, the last one ended.
  void renew(int kbps = 128) {
    conv_.reset();
    conv_ = std::make_unique<Conversions>(kbps);
  }
  void SetUp() override {
    CommandTest::SetUp();
    renew();
  }
  std::unique_ptr<Conversions> conv_;
  // The player file `name` downloaded again, probed.
};

TEST_F(ConvertUpTest, AFlacGoesUpAsAnMp3ThatPlaysOfTheSizeForetold) {
  reported.clear();
  ASSERT_TRUE(test_write_sound(root_ + "/a.flac", "flac", 2.0, 48000, 2));
  ASSERT_TRUE(test_write_sound(root_ + "/b.wav", "wav", 1.0, 22050, 1));
  auto a = add("a.flac");
  auto b = add("b.wav");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->name, "a.mp3");
  EXPECT_EQ(b->name, "b.mp3");
  const int64_t foretold = a->size;
  conv_->start();
  ASSERT_EQ(upload_source(*a, false, true, report), 1) << last_error;
  ASSERT_EQ(upload_source(*b, false, false, report), 1) << last_error;
  EXPECT_TRUE(reported.empty());
  ASSERT_TRUE(cRio->RxDirectory());
  const CDirEntry &e = cRio->m_cDirBlock.m_acDirEntry[0];
  EXPECT_STREQ(e.m_szName, "a.mp3");
  EXPECT_EQ(+e.m_lSize, foretold);
  std::vector<uint8_t> bytes;
  AudioProbe p = probe_stored("a.mp3", &bytes);
  EXPECT_EQ(p.verdict, VERDICT_PLAYS) << p.reason;
  EXPECT_EQ(p.rate, 44100);
  EXPECT_EQ(p.kbps, 128);
  // The property bytes are the stream's first frame header, reversed.
  for (int i = 0; i < 4; i++) EXPECT_EQ(e.m_aucProperty[i], bytes[static_cast<size_t>(3 - i)]);
  AudioProbe q = probe_stored("b.mp3", &bytes);
  EXPECT_EQ(q.verdict, VERDICT_PLAYS) << q.reason;
  EXPECT_EQ(q.channels, 1);
  renew();

  // Again: from the cache, its first bytes known before anything converts.
  auto again = add("a.flac");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->head_known);
  for (int i = 0; i < 4; i++) EXPECT_EQ(again->head[i], e.m_aucProperty[3 - i]);
  EXPECT_EQ(again->size, foretold);
}

TEST_F(ConvertUpTest, TheRateChangesTheSizesAndFailuresSayWhy) {
  ASSERT_TRUE(test_write_sound(root_ + "/a.flac", "flac", 1.0, 44100, 2));
  auto a = add("a.flac");
  ASSERT_TRUE(a);
  const int64_t at128 = a->size;
  conv_->set_rate(64);
  EXPECT_EQ(conv_->rate(), 64);
  EXPECT_LT(a->size, at128 / 2 + 1000);
  EXPECT_EQ(a->head[2] >> 4, 5);  // the rate's index in the header
  // A mono source stays mono in the header the new rate writes.
  ASSERT_TRUE(test_write_sound(root_ + "/m.flac", "flac", 1.0, 44100, 1));
  auto m = add("m.flac");
  ASSERT_TRUE(m);
  conv_->set_rate(96);
  for (const auto &s : {a, m}) {
    AudioProbe h;
    ASSERT_TRUE(audio_from_header(s->head, static_cast<uint64_t>(s->size), &h));
    EXPECT_EQ(h.kbps, 96);
    EXPECT_EQ(h.channels, s == m ? 1 : 2);
  }
  drive_.put("junk.flac", std::string(4000, 'x'));
  std::string why;
  AudioProbe p{};
  p.format = AUDIO_FLAC;
  char w[512];
  // The decoder is opened by the measure only.
  auto junk = conv_->add("c:/junk.flac", "junk.flac", p, w, sizeof w);
  ASSERT_TRUE(junk);
  EXPECT_FALSE(junk->Measure(w, sizeof w));
  EXPECT_EQ(std::string(w).rfind("junk.flac cannot be decoded: ", 0), 0u) << w;
  p.format = AUDIO_NONE;
  EXPECT_FALSE(conv_->add("c:/junk.flac", "junk.txt", p, w, sizeof w));
  EXPECT_STREQ(w, "junk.txt: the converter does not read this format");

  char err[128];
  ConvertChoice c;
  EXPECT_TRUE(convert_parse_bitrate("fit", &c, err, sizeof err));
  EXPECT_TRUE(c.fit);
  EXPECT_TRUE(convert_parse_bitrate("192", &c, err, sizeof err));
  EXPECT_EQ(c.kbps, 192);
  EXPECT_FALSE(c.fit);
  for (const char *bad : {"320", "0", "128k", "", "abc"}) {
    EXPECT_FALSE(convert_parse_bitrate(bad, &c, err, sizeof err)) << bad;
    EXPECT_STREQ(
        err, "--bitrate takes 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, or fit");
  }
  EXPECT_EQ(converted_name("a.b.flac"), "a.b.mp3");
  EXPECT_EQ(converted_name("song"), "song.mp3");
  EXPECT_EQ(converted_name(".hidden"), ".hidden.mp3");
}

TEST_F(ConvertUpTest, AStopWhileTheLinkWaitsLeavesThePlayerAsItWas) {
  reported.clear();
  ASSERT_TRUE(test_write_sound(root_ + "/long.flac", "flac", 60.0, 48000, 2));
  auto a = add("long.flac");
  ASSERT_TRUE(a);
  ASSERT_TRUE(cRio->RxDirectory());
  const CDirBlock before = cRio->m_cDirBlock;
  // Esc in the progress window: the hook says stop once it has seen the file
  // begin. The wait names the file being converted, not the MP3 it becomes.
  static std::string waited_for;
  set_conversion_wait_hook([](const char *name, double f) {
    waited_for = name;
    return f > 0 ? 0 : 1;
  });
  conv_->start();
  EXPECT_EQ(upload_source(*a, false, false, report), 0);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], "cannot convert 'long.flac': stopped");
  EXPECT_TRUE(conv_->stopped());
  EXPECT_EQ(waited_for, "long.flac");
  conv_.reset();
  ASSERT_TRUE(cRio->RxDirectory());
  EXPECT_EQ(memcmp(&before, &cRio->m_cDirBlock, sizeof before), 0);
  // No temporary file is left in the cache.
  for (auto &e : std::filesystem::recursive_directory_iterator(cache_dir_.root()))
    EXPECT_EQ(e.path().filename().string().rfind(".tmp", 0), std::string::npos) << e.path();
}

// The program's own signal handlers for the life of the object, the test
// runner's put back after.
struct ProgramHandlers {
  static constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT,  SIGQUIT, SIGPIPE, SIGSEGV, SIGBUS,
                                     SIGFPE,  SIGILL, SIGABRT, SIGXCPU, SIGSYS,  SIGTRAP, SIGXFSZ};
  struct sigaction was[sizeof kSignals / sizeof kSignals[0]];
  ProgramHandlers() {
    for (size_t i = 0; i < std::size(kSignals); i++) sigaction(kSignals[i], nullptr, &was[i]);
    install_signal_handlers();
  }
  ~ProgramHandlers() {
    for (size_t i = 0; i < std::size(kSignals); i++) sigaction(kSignals[i], &was[i], nullptr);
    g_signal_pending = 0;
  }
};

TEST_F(ConvertUpTest, AnEndSignalStopsTheConversionsAtOnceNotAtTheNextBlock) {
  ASSERT_TRUE(test_write_sound(root_ + "/long.flac", "flac", 60.0, 48000, 2));
  auto a = add("long.flac");
  ASSERT_TRUE(a);
  ProgramHandlers handlers;
  conv_->start();
  EXPECT_FALSE(conv_->stopped());
  // SIGTERM while the link is busy elsewhere (no wait, no block boundary):
  // the handler itself stops the workers.
  raise(SIGTERM);
  EXPECT_EQ(g_signal_pending, SIGTERM);
  EXPECT_TRUE(conv_->stopped());
  conv_.reset();
  for (auto &e : std::filesystem::recursive_directory_iterator(cache_dir_.root()))
    EXPECT_EQ(e.path().filename().string().rfind(".tmp", 0), std::string::npos) << e.path();
  // Once the batch is gone the handler sets no flag of it, nor of the next
  // (the signal taken, so that the next file can be probed).
  g_signal_pending = 0;
  renew();
  ASSERT_TRUE(add("long.flac"));
  raise(SIGTERM);
  EXPECT_TRUE(conv_->stopped());
  renew();
  raise(SIGTERM);
  EXPECT_FALSE(conv_->stopped());
}

}  // namespace
