// Power cuts during an upload batch. The player's image is brought to a known
// state (two files stored), then the same batch of uploads is run again and
// again with the power cut during a different erase or program each time. The
// player is then powered up from its flash and must still hold every file it
// held before, and each file of the batch whole or not at all. The directory
// has one copy only, in block 0, but each store keeps the block it writes on
// the PC until it is on the player: after a cut while block 0 is rewritten the
// kept copy is stored again, and then the file being committed is there too.
//
// ZUNA_CUT_ALL=1 tries every cut point; otherwise a sample: every point inside
// the rewrites of block 0 and an even spread over the file blocks. Salvage
// without the kept copy is tried at a few cuts inside block 0, at all of them
// with ZUNA_SALVAGE_ALL=1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devicelink/crio.h"
#include "devicelink/kept.h"
#include "devicelink/salvage.h"
#include "emulator/player.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "platform/iobus.h"
#include "platform/test_support.h"

namespace {

struct TestFile {
  const char *name;
  size_t size;
};

// On the player before the batch: blocks 1-2 and 3-5.
const TestFile STORED[] = {{"OLD1.MP3", 40000}, {"OLD2.MP3", 70000}};
// The batch: 1, 2 and 3 blocks, the last two ending inside a block and on its end.
const TestFile BATCH[] = {{"NEW1.MP3", 5000}, {"NEW2.MP3", 65536}, {"NEW3.MP3", 90001}};
constexpr int N_STORED = sizeof STORED / sizeof STORED[0];
constexpr int N_BATCH = sizeof BATCH / sizeof BATCH[0];

// Where the operations of one batch file fall in the count of erases and
// programs (ops): its directory store takes ops dir_first .. dir_last.
struct BatchMarks {
  long dir_first[N_BATCH];
  long dir_last[N_BATCH];
};

class PowerCutTest : public ::testing::Test {
 protected:
  PowerCutTest() {
    IODELAY_1 = 0;
    IODELAY_2 = 0;
    drive.mkdir("up");
    drive.mkdir("down");
    kept_enable(image.c_str());
  }
  ~PowerCutTest() override {
    kept_disable();
    if (map) munmap(map, EmulatedPlayer::IMAGE_BYTES);
    if (map_fd >= 0) close(map_fd);
  }

  void put(const TestFile &f, uint32_t seed) {
    drive.put(std::string("up/") + f.name, content(f.size, seed));
  }
  std::vector<uint8_t> got(const char *name) { return drive.get(std::string("down/") + name); }
  static std::string up(const char *name) { return std::string("c:/up/") + name; }

  // A player powered up from the image, on 0x378.
  std::unique_ptr<EmulatedPlayer> power_up() {
    auto p = std::make_unique<EmulatedPlayer>(0x378);
    char why[160];
    EXPECT_EQ(1, p->open_image(image.c_str(), why, sizeof why)) << why;
    DetachedBus::only(0x378, p.get());
    return p;
  }
  static long ops(const EmulatedPlayer &p) { return p.erases() + p.programs(); }

  // Salvages the player and counts the files found that equal, block for
  // block, a file the batch up to `last` (or the files stored before) wrote,
  // padded to its whole blocks as uploads are.
  int salvage_found(CRio &rio, int last) {
    static SalvageResult r;
    if (!salvage_scan(rio, nullptr, &r)) {
      ADD_FAILURE() << "salvage: " << last_error;
      return 0;
    }
    std::vector<std::vector<uint8_t>> sources;
    for (int i = 0; i < N_STORED; i++) sources.push_back(content(STORED[i].size, 100 + i));
    for (int i = 0; i <= last; i++) sources.push_back(content(BATCH[i].size, 200 + i));
    for (std::vector<uint8_t> &v : sources) v.resize((v.size() + 32767) / 32768 * 32768, 0);
    int found = 0;
    std::vector<uint8_t> buf(32768);
    for (int e = 0; e < r.files; e++) {
      const CDirEntry &en = r.dir.m_acDirEntry[e];
      std::vector<uint8_t> got;
      unsigned b = en.m_usPos32KBlock;
      for (unsigned n = 0; n < en.m_usCount32KBlock; n++, b = r.dir.m_ausFAT[b]) {
        if (!rio.Rx32KBlock(buf.data(), b) || rio.m_iRxChecksumBad) break;
        got.insert(got.end(), buf.begin(), buf.end());
      }
      for (const std::vector<uint8_t> &v : sources)
        if (v == got) found++;
    }
    EXPECT_EQ(0, r.foreign);
    return found;
  }
  // The test's results so far: a cut that adds none passed every check.
  static int failures() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  }

  // The batch as the copy command runs it: each upload followed by a
  // directory store, the directory reloaded after a failure.
  void run_batch(CRio &rio, const EmulatedPlayer &p, BatchMarks *marks) {
    for (int i = 0; i < N_BATCH; i++) {
      std::string path = up(BATCH[i].name);
      int ok = rio.TxFile(path.data(), nullptr);
      if (ok) {
        if (marks) marks->dir_first[i] = ops(p) + 1;
        ok = kept_store(rio);
        if (marks) marks->dir_last[i] = ops(p);
      }
      if (!ok && i + 1 < N_BATCH) rio.RxDirectory();
    }
  }

  static constexpr size_t BLOCK_BYTES = 64 * EmulatedPlayer::PAGE_BYTES;
  bool block_changed(size_t b) const {
    return std::memcmp(map + b * BLOCK_BYTES, pre.data() + b * BLOCK_BYTES, BLOCK_BYTES) != 0;
  }
  // Puts the pre-batch flash back into the image file, through a mapping of
  // the file shared with the players. Only the blocks the complete batch
  // wrote can have changed: a cut batch writes a part of them.
  void restore() {
    for (size_t b : batch_blocks)
      if (block_changed(b))
        std::memcpy(map + b * BLOCK_BYTES, pre.data() + b * BLOCK_BYTES, BLOCK_BYTES);
  }

  ScopedHeadless screen;
  ScopedFakeClock clock;
  DetachedBus bus;
  TempDrive drive;
  const std::string image = drive.host("player.img");
  ScopedStateHome state{drive.host("state")};
  std::vector<uint8_t> pre;          // the image before the batch
  std::vector<size_t> batch_blocks;  // 32K blocks the batch writes
  uint8_t *map = nullptr;
  int map_fd = -1;
};

TEST_F(PowerCutTest, StoredFilesSurviveAndNewFilesAreWholeOrAbsent) {
  for (int i = 0; i < N_STORED; i++) put(STORED[i], 100 + i);
  for (int i = 0; i < N_BATCH; i++) put(BATCH[i], 200 + i);

  // The player before the batch: a new image with two files stored.
  {
    std::unique_ptr<EmulatedPlayer> p = power_up();
    CRio rio;
    rio.Set(0x378);
    ASSERT_EQ(1, rio.RxDirectory()) << last_error;
    for (const TestFile &f : STORED) {
      std::string path = up(f.name);
      ASSERT_EQ(1, rio.TxFile(path.data(), nullptr)) << last_error;
      ASSERT_EQ(1, kept_store(rio)) << last_error;
    }
    iobus_detach_all();
  }
  map_fd = open(image.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(map_fd, 0);
  pre.resize(EmulatedPlayer::IMAGE_BYTES);
  ASSERT_EQ(static_cast<ssize_t>(pre.size()), pread(map_fd, pre.data(), pre.size(), 0));
  void *m =
      mmap(nullptr, EmulatedPlayer::IMAGE_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, map_fd, 0);
  ASSERT_NE(MAP_FAILED, m);
  map = static_cast<uint8_t *>(m);

  // Dry run: where each operation of the batch falls.
  BatchMarks marks{};
  long total = 0;
  {
    std::unique_ptr<EmulatedPlayer> p = power_up();
    CRio rio;
    rio.Set(0x378);
    ASSERT_EQ(1, rio.RxDirectory()) << last_error;
    run_batch(rio, *p, &marks);
    total = ops(*p);
    EXPECT_EQ(0, p->strict_violations());
    EXPECT_EQ(N_STORED + N_BATCH, rio.m_cDirBlock.m_cDirHeader.m_usCountEntry);
    iobus_detach_all();
  }
  // 6 file blocks and 3 directory stores, each 4 erases and 64 programs.
  ASSERT_EQ(9 * 68, total);
  for (size_t b = 0; b < EmulatedPlayer::PAGES / 64; b++)
    if (block_changed(b)) batch_blocks.push_back(b);
  // The directory, and blocks 6 to 11 behind the stored files.
  ASSERT_EQ((std::vector<size_t>{0, 6, 7, 8, 9, 10, 11}), batch_blocks);
  for (int i = 0; i < N_BATCH; i++) ASSERT_EQ(68, marks.dir_last[i] - marks.dir_first[i] + 1);

  auto in_dir_rewrite = [&](long k) {
    for (int i = 0; i < N_BATCH; i++)
      if (k >= marks.dir_first[i] && k <= marks.dir_last[i]) return i;
    return -1;
  };
  std::vector<long> cuts;
  const char *all = getenv("ZUNA_CUT_ALL");
  if (all && strcmp(all, "1") == 0) {
    for (long k = 1; k <= total; k++) cuts.push_back(k);
  } else {
    // Every point of the block 0 rewrites, and about 60 spread over the rest.
    // Under the sanitizers, which run each cut some twenty times slower and
    // look for memory faults rather than for the cut that loses a file, every
    // fourth point of each rewrite, its first and last included.
#if defined(__SANITIZE_ADDRESS__)
    const long dir_step = 4;
#else
    const long dir_step = 1;
#endif
    const long others = total - 68 * N_BATCH;
    const long step = others / 60 > 0 ? others / 60 : 1;
    long seen_other = 0;
    for (long k = 1; k <= total; k++) {
      const int d = in_dir_rewrite(k);
      if (d >= 0) {
        const long at = k - marks.dir_first[d];
        if (at % dir_step == 0 || k == marks.dir_last[d]) cuts.push_back(k);
      } else if (seen_other++ % step == 0) {
        cuts.push_back(k);
      }
    }
  }

  long tested = 0, in_dir = 0, lost = 0, kept_in_dir = 0, restored = 0, whole_in_dir = 0;
  const char *sa = getenv("ZUNA_SALVAGE_ALL");
  const bool salvage_all = sa && strcmp(sa, "1") == 0;
  long salvage_tried = 0, salvage_expected = 0, salvage_whole = 0;
  for (long k : cuts) {
    SCOPED_TRACE("cut at operation " + std::to_string(k));
    restore();
    {
      std::unique_ptr<EmulatedPlayer> p = power_up();
      p->faults.cut = k;
      CRio rio;
      rio.Set(0x378);
      ASSERT_EQ(1, rio.RxDirectory()) << last_error;
      run_batch(rio, *p, nullptr);
      EXPECT_TRUE(p->silent());
      EXPECT_EQ(0, p->strict_violations());
      iobus_detach_all();
    }
    tested++;
    const int hit_dir = in_dir_rewrite(k);
    if (hit_dir >= 0) in_dir++;
    // Salvage, as if the kept copy were gone: on a sample of the cuts
    // (the middle one of each store; every one with ZUNA_SALVAGE_ALL=1), as
    // each reads the whole player.
    if (hit_dir >= 0 && (salvage_all || k - marks.dir_first[hit_dir] == 32)) {
      std::unique_ptr<EmulatedPlayer> p = power_up();
      CRio rio;
      rio.Set(0x378);
      salvage_tried++;
      // Every file whose blocks were all written: those stored before, those
      // committed, and the one whose directory store was cut.
      const int expected = N_STORED + hit_dir + 1;
      salvage_expected += expected;
      int found = salvage_found(rio, hit_dir);
      EXPECT_EQ(expected, found);
      salvage_whole += found;
      EXPECT_EQ(0, p->erases() + p->programs());
      iobus_detach_all();
    }

    std::unique_ptr<EmulatedPlayer> p = power_up();
    CRio rio;
    rio.Set(0x378);
    // A cut outside block 0 leaves no kept copy behind.
    if (hit_dir < 0) {
      EXPECT_EQ(0, kept_find(rio, nullptr));
    }
    bool was_restored = false;
    if (!rio.RxDirectory()) {
      EXPECT_GE(hit_dir, 0) << "directory lost by a cut outside block 0: " << last_error;
      EXPECT_EQ(1, kept_find(rio, nullptr));
      if (!kept_restore(rio)) {
        ADD_FAILURE() << "kept directory not restored: " << last_error;
        lost++;
        iobus_detach_all();
        continue;
      }
      was_restored = true;
      restored++;
    }
    if (hit_dir >= 0 && !was_restored) kept_in_dir++;
    // A restore drops its copy; a store cut but left sound keeps its own
    // (dropped by the next store), never offered while nothing is damaged.
    if (hit_dir < 0 || was_restored) {
      EXPECT_EQ(0, kept_find(rio, nullptr)) << "a sound directory leaves no kept copy";
    }
    const int failures_before = failures();

    // Files whose directory store ended before the cut must be listed; the
    // file whose store was cut may be; none after it.
    int committed = 0;
    while (committed < N_BATCH && marks.dir_last[committed] < k) committed++;
    int listed = 0;
    for (int i = 0; i < N_STORED; i++) {
      std::string path = std::string("c:/down/") + STORED[i].name;
      ASSERT_EQ(1, rio.RxFile(path.data(), nullptr)) << STORED[i].name << ": " << last_error;
      EXPECT_EQ(content(STORED[i].size, 100 + i), got(STORED[i].name)) << STORED[i].name;
    }
    for (int i = 0; i < N_BATCH; i++) {
      char name[CRIO_SIZE_NAME];
      snprintf(name, sizeof name, "%s", BATCH[i].name);
      bool present = rio.FindFile(name) != nullptr;
      if (i < committed || (was_restored && i == hit_dir)) {
        EXPECT_TRUE(present) << name;
      } else if (i > committed || hit_dir != i) {
        EXPECT_FALSE(present) << name;
      }
      if (!present) continue;
      listed++;
      std::string path = std::string("c:/down/") + name;
      ASSERT_EQ(1, rio.RxFile(path.data(), nullptr)) << name << ": " << last_error;
      EXPECT_EQ(content(BATCH[i].size, 200 + i), got(name)) << name;
    }
    EXPECT_EQ(N_STORED + listed, rio.m_cDirBlock.m_cDirHeader.m_usCountEntry);
    char committing[CRIO_SIZE_NAME];
    snprintf(committing, sizeof committing, "%s", hit_dir >= 0 ? BATCH[hit_dir].name : "");
    if (hit_dir >= 0 && rio.FindFile(committing) && failures() == failures_before) whole_in_dir++;
    iobus_detach_all();
  }

  RecordProperty("cut_points", static_cast<int>(total));
  RecordProperty("cuts_tested", static_cast<int>(tested));
  RecordProperty("cuts_in_directory_rewrite", static_cast<int>(in_dir));
  RecordProperty("directory_lost", static_cast<int>(lost));
  RecordProperty("directory_restored", static_cast<int>(restored));
  printf(
      "power cuts: %ld cut points, %ld tested, %ld inside a rewrite of block 0: "
      "directory restored from the kept copy in %ld, intact in %ld, lost in %ld; "
      "%ld of %ld with every file and the one being committed back\n",
      total, tested, in_dir, restored, kept_in_dir, lost, whole_in_dir, in_dir);
  EXPECT_EQ(0, lost);
  EXPECT_EQ(in_dir, whole_in_dir);
  printf(
      "salvage without the kept copy, at %ld of the cuts inside block 0: %ld of %ld files "
      "found, each equal to its source up to its last block\n",
      salvage_tried, salvage_whole, salvage_expected);
}

}  // namespace
