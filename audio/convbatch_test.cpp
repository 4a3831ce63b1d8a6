/*
 * Runs real conversions of short generated sound files through the batch and checks the cache
 * entries, the bytes held in memory, the reasons for failure and the names left in the cache
 * directory. Files are added and prepared first, then the batch is started, then the files are
 * waited for in order, with a done call to free a slot where the bound on unsent files is tight.
 * The fixture moves the cache into a temporary directory through environment variables, which the
 * whole process shares, so it saves them and puts them back.
 */
#include "audio/convbatch.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstring>

#include "audio/convert_testutil.h"
#include "audio/decode.h"
#include "audio/encode.h"
#include "platform/test_support.h"

namespace {

// Sources in a temporary directory, XDG_CACHE_HOME beside them.
class BatchTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string was_cache, was_home;
  void SetUp() override {
    if (const char *p = getenv("XDG_CACHE_HOME")) was_cache = p;
    if (const char *p = getenv("HOME")) was_home = p;
    setenv("XDG_CACHE_HOME", dir.host("cache").c_str(), 1);
  }
  // HOME is put back too, because one test unsets it. An empty was_cache stands for a variable
  // that was not set, so that one is unset again.
  void TearDown() override {
    if (was_cache.empty())
      unsetenv("XDG_CACHE_HOME");
    else
      setenv("XDG_CACHE_HOME", was_cache.c_str(), 1);
    setenv("HOME", was_home.c_str(), 1);
  }
  // Files 0..n-1 of `seconds` each, FLAC at 48 kHz and WAV at 44.1 kHz in turn.
  std::vector<std::string> sources(int n, double seconds) {
    std::vector<std::string> v;
    for (int i = 0; i < n; i++) {
      const bool flac = i % 2 == 0;
      const int rate = flac ? 48000 : 44100;
      std::string p = dir.host("src/" + std::to_string(i) + (flac ? ".flac" : ".wav"));
      dir.mkdir("src");
      // The added i frames keep files of one format from having the same length: at 0.5 s file 0
      // has 24000 frames and file 2 has 24002.
      EXPECT_TRUE(write_sndfile(p, flac ? "flac" : "wav16", rate, 2,
                                static_cast<int64_t>(seconds * rate) + i));
      v.push_back(p);
    }
    return v;
  }
  // The names in the cache directory, temporary files included.
  std::vector<std::string> cached_names() {
    std::vector<std::string> v;
    DIR *d = opendir(dir.host("cache/zuna").c_str());
    // A cache directory that was never made counts as empty, so a test can ask for no names
    // whether or not it exists.
    if (!d) return v;
    while (struct dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) v.push_back(e->d_name);
    closedir(d);
    return v;
  }
};

// Frees the batch on every way out of a test, a failed ASSERT included, so no worker outlives it.
// A null b is fine, since convbatch_free returns at once on it.
struct Batch {
  ConvBatch *b;
  Batch(int threads, int ahead) : b(convbatch_new(threads, ahead)) {}
  ~Batch() { convbatch_free(b); }
};

TEST_F(BatchTest, FilesConvertAheadInOrderAndASecondBatchConvertsNothing) {
  std::vector<std::string> src = sources(5, 0.5);
  std::vector<std::vector<uint8_t>> first;
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    Batch t(2, 2);
    std::vector<int64_t> sizes;
    for (const std::string &p : src) {
      int i = convbatch_add(t.b, p.c_str(), DEC_SNDFILE);
      ConvInfo info;
      char why[256];
      ASSERT_TRUE(convbatch_prepare(t.b, i, 128, &info, why, sizeof why)) << why;
      // The round number doubles as the expected flag: 0 while the cache is empty, 1 once the
      // first round has filled it.
      EXPECT_EQ(info.cached, round);
      EXPECT_EQ(info.size, mp3_size_for(info.out_frames, 128));
      sizes.push_back(info.size);
    }
    convbatch_start(t.b);
    for (int i = 0; i < 5; i++) {
      ConvOutput out;
      char why[256];
      ASSERT_TRUE(convbatch_wait(t.b, i, &out, nullptr, nullptr, why, sizeof why)) << why;
      EXPECT_EQ(out.size, sizes[static_cast<size_t>(i)]);
      ASSERT_FALSE(out.path.empty());
      std::vector<uint8_t> b = file_bytes(out.path);
      // The entry may be longer than the MP3: only its first out.size bytes are to be sent, so the
      // rest is cut off before the walk and the comparison.
      ASSERT_GE(static_cast<int64_t>(b.size()), out.size);
      b.resize(static_cast<size_t>(out.size));
      EXPECT_TRUE(walk_mp3(b).ok);
      if (round == 0)
        first.push_back(b);
      else
        EXPECT_TRUE(b == first[static_cast<size_t>(i)]);
      // With a bound of 2, files 0 and 1 take both slots. Without this call no worker would take
      // file 2, and the wait for it would never end.
      convbatch_done(t.b, i);
    }
  }
  // One entry for each source after both rounds: the second round added none, and no temporary
  // file stayed behind.
  EXPECT_EQ(cached_names().size(), 5u);
}

TEST_F(BatchTest, NoMoreThanAheadFilesWaitUnsent) {
  std::vector<std::string> src = sources(3, 0.3);
  // Three workers but one slot. A slot is taken when a conversion begins, not when it ends, so the
  // two other workers must stay idle however fast they are.
  Batch t(3, 1);
  for (const std::string &p : src) {
    ConvInfo info;
    char why[256];
    ASSERT_TRUE(convbatch_prepare(t.b, convbatch_add(t.b, p.c_str(), DEC_SNDFILE), 128, &info, why,
                                  sizeof why));
  }
  convbatch_start(t.b);
  ConvOutput out;
  char why[256];
  ASSERT_TRUE(convbatch_wait(t.b, 0, &out, nullptr, nullptr, why, sizeof why)) << why;
  // File 0 is held unsent: no worker may take another.
  double f;
  EXPECT_EQ(convbatch_converting(t.b, &f), -1);
  EXPECT_EQ(cached_names().size(), 1u);
  convbatch_done(t.b, 0);
  ASSERT_TRUE(convbatch_wait(t.b, 1, &out, nullptr, nullptr, why, sizeof why)) << why;
  EXPECT_EQ(convbatch_converting(t.b, &f), -1);
  convbatch_done(t.b, 1);
  ASSERT_TRUE(convbatch_wait(t.b, 2, &out, nullptr, nullptr, why, sizeof why)) << why;
}

TEST_F(BatchTest, ABadFileFailsAloneAndAStopLeavesNoTemporaryFile) {
  std::vector<std::string> src = sources(3, 0.3);
  // File 1: a FLAC cut in half, which loses its sync while it converts.
  std::vector<uint8_t> b = file_bytes(src[0]);
  b.resize(b.size() / 2);
  dir.put("src/cut.flac", b);
  src[1] = dir.host("src/cut.flac");
  dir.put("src/junk.flac", std::string(3000, 'j'));
  src.push_back(dir.host("src/junk.flac"));
  // A bound of 0 means threads + 2, here 4, so the three files that prepare all fit without a done
  // call.
  Batch t(2, 0);
  char why[256];
  ConvInfo info;
  for (size_t k = 0; k < src.size(); k++) {
    int ok = convbatch_prepare(t.b, convbatch_add(t.b, src[k].c_str(), DEC_SNDFILE), 128, &info,
                               why, sizeof why);
    EXPECT_EQ(ok, k == 3 ? 0 : 1) << why;
  }
  // The reason left in the buffer is that of the last prepare, the junk file's. Finding the prefix
  // at position 0 means that the text starts with it.
  EXPECT_EQ(std::string(why).rfind("cannot be decoded: ", 0), 0u) << why;
  convbatch_start(t.b);
  ConvOutput out;
  EXPECT_TRUE(convbatch_wait(t.b, 0, &out, nullptr, nullptr, why, sizeof why)) << why;
  EXPECT_FALSE(convbatch_wait(t.b, 1, &out, nullptr, nullptr, why, sizeof why));
  EXPECT_EQ(std::string(why).rfind("decoding stopped at ", 0), 0u) << why;
  EXPECT_TRUE(convbatch_wait(t.b, 2, &out, nullptr, nullptr, why, sizeof why)) << why;
  // The junk file was never queued; the wait must refuse it at once, since no worker would ever
  // finish it.
  EXPECT_FALSE(convbatch_wait(t.b, 3, &out, nullptr, nullptr, why, sizeof why));

  // A long batch stopped by the owner's tick while the first file converts.
  std::vector<std::string> longer;
  for (int i = 0; i < 3; i++) {
    longer.push_back(dir.host("long" + std::to_string(i) + ".flac"));
    ASSERT_TRUE(write_sndfile(longer.back(), "flac", 48000, 2, 48000 * 30));
  }
  Batch s(3, 0);
  for (const std::string &p : longer)
    ASSERT_TRUE(convbatch_prepare(s.b, convbatch_add(s.b, p.c_str(), DEC_SNDFILE), 128, &info, why,
                                  sizeof why));
  convbatch_start(s.b);
  struct Tick {
    ConvBatch *b;
    int seen = 0;
  } tick{s.b};
  // Called by convbatch_wait with the batch's lock released, which lets it call
  // convbatch_converting, a taker of the same lock. A fraction above 0 shows that audio has gone
  // through, so the stop lands in the middle of a conversion.
  auto stop_once_running = [](void *ctx) -> int {
    Tick *k = static_cast<Tick *>(ctx);
    double f;
    if (convbatch_converting(k->b, &f) >= 0 && f > 0) k->seen = 1;
    return !k->seen;
  };
  EXPECT_FALSE(convbatch_wait(s.b, 0, &out, stop_once_running, &tick, why, sizeof why));
  EXPECT_STREQ(why, "stopped");
  // Freeing joins the workers, so their clean-up is over before the directory is read. The null
  // then keeps the destructor from freeing the batch twice.
  convbatch_free(s.b);
  s.b = nullptr;
  for (const std::string &n : cached_names()) EXPECT_NE(n.rfind(".tmp", 0), 0u) << n;
}

TEST_F(BatchTest, ASourceChangedSinceItWasPreparedIsNeitherSentNorCached) {
  // Rewritten with other audio of the same length between the prepare and
  // the conversion: the identity read at the prepare no longer holds.
  std::vector<std::string> src = sources(1, 0.5);
  Batch t(1, 0);
  char why[256];
  ConvInfo info;
  ASSERT_TRUE(convbatch_prepare(t.b, convbatch_add(t.b, src[0].c_str(), DEC_SNDFILE), 128, &info,
                                why, sizeof why))
      << why;
  // 24000 frames in 2 channels, as long as source 0 at 48 kHz. The converted size therefore
  // matches the one foretold, and only the check of the source's identity can refuse it.
  std::vector<float> other(static_cast<size_t>(24000 * 2), 0.25f);
  ASSERT_TRUE(write_samples(src[0], "flac", 48000, 2, other));
  convbatch_start(t.b);
  ConvOutput out;
  EXPECT_FALSE(convbatch_wait(t.b, 0, &out, nullptr, nullptr, why, sizeof why));
  EXPECT_STREQ(why, "changed while it was being converted");
  for (const std::string &name : cached_names()) ADD_FAILURE() << "cached: " << name;
}

// What killed conversions left in the cache goes as a batch starts, even a
// batch none of whose files is kept (one cut short, which fails).
TEST_F(BatchTest, ABatchStartsByRemovingWhatKilledConversionsLeft) {
  std::vector<uint8_t> b = file_bytes(sources(1, 0.3)[0]);
  b.resize(b.size() / 2);
  dir.put("src/cut.flac", b);
  // Has to be there before the start, which trims the cache once, and only when at least one file
  // is queued; the cut file is that one, as its prepare succeeds.
  dir.put("cache/zuna/.tmp-999999999-0", std::string(5000, 'k'));
  Batch t(1, 0);
  char why[256];
  ConvInfo info;
  const int i = convbatch_add(t.b, dir.host("src/cut.flac").c_str(), DEC_SNDFILE);
  ASSERT_TRUE(convbatch_prepare(t.b, i, 128, &info, why, sizeof why)) << why;
  convbatch_start(t.b);
  ConvOutput out;
  EXPECT_FALSE(convbatch_wait(t.b, i, &out, nullptr, nullptr, why, sizeof why));
  EXPECT_TRUE(cached_names().empty());
}

TEST_F(BatchTest, WithoutACacheTheFilesAreHeldInMemory) {
  std::vector<std::string> src = sources(2, 0.3);
  unsetenv("XDG_CACHE_HOME");
  unsetenv("HOME");
  Batch t(2, 0);
  char why[256];
  ConvInfo info;
  for (const std::string &p : src)
    ASSERT_TRUE(convbatch_prepare(t.b, convbatch_add(t.b, p.c_str(), DEC_SNDFILE), 128, &info, why,
                                  sizeof why));
  convbatch_start(t.b);
  for (int i = 0; i < 2; i++) {
    ConvOutput out;
    ASSERT_TRUE(convbatch_wait(t.b, i, &out, nullptr, nullptr, why, sizeof why)) << why;
    EXPECT_TRUE(out.path.empty());
    EXPECT_EQ(static_cast<int64_t>(out.bytes.size()), out.size);
    EXPECT_TRUE(walk_mp3(out.bytes).ok);
    // The wait copied the bytes into out, so the batch can drop its own copy here.
    convbatch_done(t.b, i);
  }
}

TEST_F(BatchTest, ACacheThatFailsPartWayLeavesTheFileInMemory) {
  // A file size limit of 2 KB: the cache's file is cut after its first
  // frames, and the file is converted again into memory, whole.
  std::vector<std::string> src = sources(1, 0.5);
  Batch t(1, 0);
  char why[256];
  ConvInfo info;
  ASSERT_TRUE(convbatch_prepare(t.b, convbatch_add(t.b, src[0].c_str(), DEC_SNDFILE), 128, &info,
                                why, sizeof why));
  // The limit must fall inside the file to have an effect: half a second at 128 kbit/s is about
  // 8000 bytes.
  ASSERT_GT(info.size, 2048);
  struct rlimit old;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
  struct rlimit lim = old;
  // Only the soft limit is lowered, so the old one can be set again without privileges.
  lim.rlim_cur = 2048;
  // SIGXFSZ would end the process by default; ignored, it lets the write past the limit fail with
  // an error, which sends the conversion to memory.
  void (*prev)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &lim));
  convbatch_start(t.b);
  ConvOutput out;
  // The result is kept and asserted later, so that the limit and the signal handler are restored
  // even when the wait fails.
  const int ok = convbatch_wait(t.b, 0, &out, nullptr, nullptr, why, sizeof why);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, prev);
  ASSERT_TRUE(ok) << why;
  EXPECT_TRUE(out.path.empty());
  EXPECT_EQ(static_cast<int64_t>(out.bytes.size()), info.size);
  EXPECT_TRUE(walk_mp3(out.bytes).ok);
  convbatch_done(t.b, 0);
  for (const std::string &n : cached_names()) EXPECT_NE(n.rfind(".tmp", 0), 0u) << n;
}

TEST_F(BatchTest, AnEntryDamagedAfterThePrepareIsMadeAgain) {
  std::vector<std::string> src = sources(1, 0.3);
  ConvOutput out;
  char why[256];
  ConvInfo info;
  {
    Batch t(1, 0);
    ASSERT_TRUE(convbatch_prepare(t.b, convbatch_add(t.b, src[0].c_str(), DEC_SNDFILE), 128, &info,
                                  why, sizeof why));
    convbatch_start(t.b);
    ASSERT_TRUE(convbatch_wait(t.b, 0, &out, nullptr, nullptr, why, sizeof why)) << why;
  }
  const std::vector<uint8_t> good = file_bytes(out.path);
  // Prepared while the entry is still sound, so this batch believes it has nothing to convert.
  Batch t(1, 0);
  ASSERT_TRUE(convbatch_prepare(t.b, convbatch_add(t.b, src[0].c_str(), DEC_SNDFILE), 128, &info,
                                why, sizeof why));
  EXPECT_EQ(info.cached, 1);
  std::vector<uint8_t> bad = good;
  // One flipped bit leaves the length as it was, so comparing sizes cannot reveal the damage; the
  // lookup has to notice it in the content.
  bad[100] ^= 0x40;
  FILE *fp = fopen(out.path.c_str(), "wb");
  fwrite(bad.data(), 1, bad.size(), fp);
  fclose(fp);
  // Queues nothing and starts no worker, as the file counts as cached. The wait looks the entry up
  // again, finds it bad, queues the file and starts a worker itself.
  convbatch_start(t.b);
  ConvOutput again;
  ASSERT_TRUE(convbatch_wait(t.b, 0, &again, nullptr, nullptr, why, sizeof why)) << why;
  // The whole entry is compared, beyond the MP3's own bytes too: the same source at the same rate
  // must give the same file.
  EXPECT_TRUE(file_bytes(again.path) == good);
}

}  // namespace
