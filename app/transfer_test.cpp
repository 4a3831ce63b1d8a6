// The copy commands' rules called directly: one upload, one download and the
// batch check, as the screen's F5 and the command line both use them.
#include "app/transfer.h"

#include <memory>
#include <string>
#include <vector>

#include "app/commands_testutil.h"
#include "devicelink/source.h"

namespace {

using TransferTest = CommandTest;

int g_reports = 0;
void count_report() {
  g_reports++;
}

// A source that gives its first block and then fails.
struct CutSource : UploadSource {
  int reads = 0;
  int Start(char *, size_t) override { return 1; }
  int Read(void *buf, size_t n, char *, size_t) override {
    memset(buf, 0x33, n);
    // The post-increment makes this true for the first call alone, so the failure comes on the
    // second read, when the upload is already under way.
    return reads++ == 0;
  }
};

TEST_F(TransferTest, AnUploadStoresItsSourceOrSaysWhyNot) {
  const std::vector<uint8_t> fresh = content(50000, 7);
  struct Case {
    const char *what;
    const char *name;
    bool replace;
    int rc;
    const char *error;  // last_error after a refusal
    std::vector<std::string> stored;
  };
  const Case cases[] = {
      {"a new name", "new.mp3", false, 1, "", {"old.mp3", "new.mp3"}},
      {"a name the player holds",
       "old.mp3",
       false,
       0,
       "file 'old.mp3' already present on device",
       {"old.mp3"}},
      {"a replacement", "old.mp3", true, 1, "", {"old.mp3"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts over, since the one before may have changed the player's files and left a
    // download on the PC side. The player is seeded after the reset and listed before the upload,
    // so that the directory in memory holds old.mp3.
    drive_.reset();
    ASSERT_TRUE(WUBO_reset_rio()) << last_error;
    seed_player({{"old.mp3", 40000}});
    ASSERT_TRUE(WUBO_list_rio()) << last_error;
    g_reports = 0;
    MemorySource src(c.name, fresh, "converted");
    EXPECT_EQ(c.rc, upload_source(src, c.replace, false, count_report));
    // A refusal is reported once. As `more` is false, no directory reload follows it that could
    // fail in its turn.
    EXPECT_EQ(c.rc ? 0 : 1, g_reports);
    if (!c.rc) {
      EXPECT_STREQ(c.error, last_error);
    }
    EXPECT_EQ(c.stored, stored_names());
    // What the player holds under that name now comes back byte for byte.
    if (c.rc) {
      // In the replacement case this tells the new 50000 bytes from the 40000 seeded under the
      // same name, which the list of names alone cannot do.
      EXPECT_EQ(DOWNLOAD_WHOLE, download_file(c.name)) << last_error;
      EXPECT_EQ(fresh, drive_.get(c.name));
    }
  }
}

TEST_F(TransferTest, AFailedUploadLeavesThePlayersDirectoryAsItWas) {
  seed_player({{"a.mp3", 40000}});
  ASSERT_TRUE(WUBO_list_rio()) << last_error;
  CutSource cut;
  cut.name = "b.mp3";
  cut.shown = "c:/b.mp3";
  // 98304 bytes are promised, three 32 KB blocks, so one good read cannot complete the file and
  // the failing second one is reached.
  cut.size = 3 * 32768;
  cut.head_bytes = 4;
  g_reports = 0;
  // More files to follow: the directory is read again from the player.
  EXPECT_EQ(0, upload_source(cut, false, true, count_report));
  EXPECT_EQ(1, g_reports);
  EXPECT_STREQ("error reading from file 'c:/b.mp3'", last_error);
  EXPECT_EQ(std::vector<std::string>{"a.mp3"}, stored_names());
  // An entry left behind for b.mp3 in the loaded directory would make this count 2.
  EXPECT_EQ(1, cRio->m_cDirBlock.m_cDirHeader.m_usCountEntry);
}

TEST_F(TransferTest, ADownloadKeepsThePCsCopyUntilTheNewOneIsWhole) {
  seed_player({{"a.mp3", 70000}});
  ASSERT_TRUE(WUBO_list_rio()) << last_error;
  const std::vector<uint8_t> mine = content(123, 40);
  drive_.put("a.mp3", mine);
  port_.dead = true;  // the player stops answering
  // The transfer fails before download_file moves anything aside: only the part file was touched,
  // and it is removed.
  EXPECT_EQ(DOWNLOAD_FAILED, download_file("a.mp3"));
  EXPECT_EQ(mine, drive_.get("a.mp3"));
  port_.dead = false;
  EXPECT_EQ(DOWNLOAD_WHOLE, download_file("a.mp3")) << last_error;
  EXPECT_EQ(content(70000, 3), drive_.get("a.mp3"));
  // The part file is created before the player is asked for the song, so even a missing name makes
  // one that has to be removed again. The session's reason stands, since download_file words only
  // open and write errors anew.
  EXPECT_EQ(DOWNLOAD_FAILED, download_file("none.mp3"));
  EXPECT_STREQ("file 'none.mp3' not present on device", last_error);
  // Nothing left aside, nothing made for the missing file.
  EXPECT_EQ((std::set<std::string>{"a.mp3"}), disk_tree());
}

// The part files killed downloads left are removed, the first free name
// reused, however many there are; one that a running download holds stays.
TEST_F(TransferTest, PartFilesOfDownloadsNoLongerRunningAreRemovedOrReused) {
  seed_player({{"a.mp3", 70000}});
  ASSERT_TRUE(WUBO_list_rio()) << last_error;
  auto part = [](int i) { return "a.mp3.zuna-part" + (i ? std::to_string(i) : std::string()); };
  for (int i = 0; i < 10; i++) drive_.put(part(i), content(100, 50 + i));
  EXPECT_EQ(DOWNLOAD_WHOLE, download_file("a.mp3")) << last_error;
  EXPECT_EQ(content(70000, 3), drive_.get("a.mp3"));
  EXPECT_EQ((std::set<std::string>{"a.mp3"}), disk_tree());

  const int running = dos::create_held(part(0).c_str());
  ASSERT_GE(running, 0);
  // With the first name held, the download takes a.mp3.zuna-part1. The leftover at 4 lies beyond
  // it and still goes, because open_part walks all ten names even after it has its file.
  drive_.put(part(4), content(100, 60));
  EXPECT_EQ(DOWNLOAD_WHOLE, download_file("a.mp3")) << last_error;
  EXPECT_EQ(content(70000, 3), drive_.get("a.mp3"));
  EXPECT_EQ((std::set<std::string>{"a.mp3", part(0)}), disk_tree());
  dos::close_held(running);
}

TEST_F(TransferTest, TheBatchCheckSaysWhatIsMissing) {
  seed_many(58);
  ASSERT_TRUE(WUBO_list_rio()) << last_error;
  const long long free_bytes =
      static_cast<long long>(cRio->m_cDirBlock.m_cDirHeader.m_usCount32KBlockRemaining) * 32768;
  struct Case {
    const char *what;
    std::vector<BatchItem> items;
    int freed_entries;
    long freed_blocks;
    int fits;
    const char *why;
  };
  // The player holds 58 files: two more make 60 and fit, three make 61, and with one freed 57 + 3
  // is 60 again. In the last case a.mp3 takes one block and big.mp3 the free blocks plus one, two
  // too many in all: 64 KB, charged to big.mp3, where the batch runs short.
  const Case cases[] = {
      {"two more files", {{"a.mp3", 10, -1}, {"b.mp3", 10, -1}}, 0, 0, 1, ""},
      {"three more files",
       {{"a.mp3", 10, -1}, {"b.mp3", 10, -1}, {"c.mp3", 10, -1}},
       0,
       0,
       0,
       "Rio cannot handle more than 60 files at the same time ! Try to delete some files or "
       "compress all your files in one..."},
      {"three once one is deleted",
       {{"a.mp3", 10, -1}, {"b.mp3", 10, -1}, {"c.mp3", 10, -1}},
       1,
       1,
       1,
       ""},
      {"all the free memory", {{"big.mp3", free_bytes, -1}}, 0, 0, 1, ""},
      {"two blocks more",
       {{"a.mp3", 10, -1}, {"big.mp3", free_bytes + 32768, -1}},
       0,
       0,
       0,
       "not enough memory on device to upload 'big.mp3' (64 KB missing)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    char why[512] = "";
    EXPECT_EQ(c.fits, batch_fits(c.items.data(), static_cast<int>(c.items.size()), c.freed_entries,
                                 c.freed_blocks, why, sizeof why));
    EXPECT_STREQ(c.why, why);
  }
}

}  // namespace
