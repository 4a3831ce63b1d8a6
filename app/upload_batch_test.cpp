// One command's batch on the emulated player: rows of converted songs whose
// figures follow the batch's rate, a row left out that is never converted.
#include "app/upload_batch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands_testutil.h"
#include "audio/probe.h"
#include "audio/test_audio.h"
#include "session/devlist.h"
#include "session/session.h"

namespace {

class UploadBatchTest : public CommandTest {
 protected:
  // Adds the converted row of the PC file c:/`file` to `b`.
  void add(UploadBatch &b, const std::string &file) {
    AudioProbe p;
    const std::string path = "c:/" + file;
    ASSERT_TRUE(audio_probe_file(path.c_str(), &p));
    char why[512];
    UploadRow r;
    r.source = b.conversions().add(path.c_str(), file.c_str(), p, why, sizeof why);
    ASSERT_TRUE(r.source) << why;
    r.path = path;
    b.rows.push_back(r);
  }
  // The MP3s the cache holds.
  int cached() {
    int n = 0;
    for (auto &e : std::filesystem::recursive_directory_iterator(cache_dir_.root()))
      n += e.is_regular_file() && e.path().filename().string().rfind(".tmp", 0) != 0;
    return n;
  }
  static void report() { ADD_FAILURE() << last_error; }
};

TEST_F(UploadBatchTest, TheRateMovesEverySourceAndARowLeftOutIsNeverConverted) {
  for (const char *f : {"a.flac", "b.flac", "c.flac"})
    ASSERT_TRUE(test_write_sound(root_ + "/" + f, "flac", 1.5, 48000, 2));
  UploadBatch b{ConvertChoice()};
  for (const char *f : {"a.flac", "b.flac", "c.flac"}) add(b, f);
  // The estimates from the play time: no decoder opened yet.
  for (const UploadRow &r : b.rows) {
    EXPECT_FALSE(r.source->Measured());
    EXPECT_EQ(r.source->ConvertsAt(), 128);
  }
  const int64_t at128 = b.rows[0].bytes();
  b.set_rate(64);
  for (const UploadRow &r : b.rows) {
    EXPECT_EQ(r.source->ConvertsAt(), 64);
    EXPECT_LT(r.bytes(), at128 / 2 + 1000);
  }
  // Measured (the decoders opened): the estimates were the exact sizes.
  EXPECT_EQ(b.measure({0, 1, 2}, [](const UploadRow &, const char *why) { ADD_FAILURE() << why; }),
            0);
  for (const UploadRow &r : b.rows) EXPECT_TRUE(r.source->Measured());
  b.leave_out(1);
  ASSERT_EQ(b.rows.size(), 2u);
  EXPECT_EQ(b.rows[1].name(), "c.mp3");
  b.start({0, 1});
  for (size_t i = 0; i < b.rows.size(); i++) ASSERT_EQ(b.send(i, i + 1 < b.rows.size(), report), 1);
  ASSERT_TRUE(WUBO_list_rio());
  ASSERT_EQ(dev_rows(), 2);
  EXPECT_STREQ(name[0], "a.mp3");
  EXPECT_STREQ(name[1], "c.mp3");
  EXPECT_EQ(static_cast<int64_t>(size[1]), b.rows[1].bytes());
  EXPECT_EQ(cached(), 2);  // b.flac was never converted
}

}  // namespace
