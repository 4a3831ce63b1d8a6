// Upload, download and deletion against a recording port and real files.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "devicelink/dircheck.h"
#include "devicelink/link_testutil.h"
#include "devicelink/source.h"

namespace {

// Copies the raw bytes of the whole in-memory directory. Tests take one copy before a refused
// operation and one after, so a change to a field that no assertion names still shows.
std::vector<uint8_t> image(const CRio &r) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&r.m_cDirBlock);
  return std::vector<uint8_t>(p, p + sizeof r.m_cDirBlock);
}

// Adds 1 for each select cycle that carries `code`. The tests count 0xAD with it, which the
// opening sequence of a block and the closing sequence both contain.
int selects_of(const RecordingPort &port, uint8_t code) {
  int n = 0;
  for (const Cycle &c : decode_cycles(port)) n += c.kind == Cycle::SELECT && c.value == code;
  return n;
}

// These are globals because the progress callback is a plain function pointer with no argument for
// a context.
std::vector<std::pair<int, int>> g_progress_calls;
// Block numbers start at 0, so -1 matches none and the transfer runs to its end.
int g_stop_at = -1;
// Returning 0 for block `g_stop_at` makes the transfer stop before that block is sent or read. The
// call is recorded first, so the stopping call appears in the list too.
int record_progress(int i, int n) {
  // The progress hook has already been called for this block.
  EXPECT_EQ(g_progress_calls.size() + 1, g_refresh_calls.size());
  g_progress_calls.emplace_back(i, n);
  return i != g_stop_at;
}

// Fixture for the file operations. The helpers call the link under test and give direct access to
// its in-memory directory, so a test can build or damage a directory by hand and then check what
// an operation did to it.
class FileTest : public LinkTest {
 protected:
  // The recorder's globals outlive a test, so each fixture resets them. Otherwise a stop left by
  // one test would interrupt the next.
  FileTest() {
    g_progress_calls.clear();
    g_stop_at = -1;
  }
  // TxFile takes a non-const path, hence the local copy whose buffer can be passed. The replace
  // flag keeps its default here; the test that replaces a file calls TxFile itself.
  int tx(const std::string &path, int (*cb)(int, int) = nullptr) {
    std::string p = path;
    return rio->TxFile(p.data(), cb);
  }
  int rx(const std::string &path, int (*cb)(int, int) = nullptr) {
    std::string p = path;
    return rio->RxFile(p.data(), cb);
  }
  // DeleteFile compares the name as given. Unlike the paths passed to tx and rx, nothing is cut
  // from it.
  int del(const std::string &name) {
    std::string p = name;
    return rio->DeleteFile(p.data());
  }
  // This and entry() return references into the live directory, so assigning through them alters
  // what the next operation sees.
  CDirHeader &hdr() { return rio->m_cDirBlock.m_cDirHeader; }
  CDirEntry &entry(int i) { return rio->m_cDirBlock.m_acDirEntry[i]; }
  // Gives the next block of a chain. 0 is both the end of a chain and the value a freed block
  // gets.
  uint16_t fat(int b) { return rio->m_cDirBlock.m_ausFAT[b]; }
  // 0xFF marks a free block, 0x00 one in use.
  uint8_t used(int b) { return rio->m_cDirBlock.m_auc32KBlockUsed[b]; }

  // Puts an entry of `count` blocks chained through `chain` into the directory.
  void add_entry(const char *name, std::vector<uint16_t> chain, int32_t size) {
    // The new entry takes the slot at the old count, as claim_upload does, so the count must be
    // below 60 on entry.
    CDirEntry &e = entry(hdr().m_usCountEntry++);
    std::memset(&e, 0, sizeof e);
    // An empty chain gives first block 0 and count 0, an entry that owns nothing.
    e.m_usPos32KBlock = chain.empty() ? 0 : chain[0];
    e.m_usCount32KBlock = static_cast<uint16_t>(chain.size());
    // 40000 bytes give 7232 here and 65536 give 0, which stands for a full last block. The size is
    // not compared with the chain's length, so a test can make the two disagree.
    e.m_usSize32KMod = static_cast<uint16_t>(size % 32768);
    e.m_lSize = size;
    std::strcpy(e.m_szName, name);
    // For the chain {5, 9} this sets the word of block 5 to 9 and that of block 9 to 0.
    for (size_t i = 0; i < chain.size(); i++) {
      rio->m_cDirBlock.m_auc32KBlockUsed[chain[i]] = 0x00;
      rio->m_cDirBlock.m_ausFAT[chain[i]] = i + 1 < chain.size() ? chain[i + 1] : 0;
    }
    // Only the file's own blocks are counted. Block 0 is left alone, and a test that needs it in
    // use marks it itself.
    hdr().m_usCount32KBlockUsed = static_cast<uint16_t>(hdr().m_usCount32KBlockUsed + chain.size());
    hdr().m_usCount32KBlockRemaining =
        static_cast<uint16_t>(hdr().m_usCount32KBlockRemaining - chain.size());
  }

  // Holds the host files behind the c: paths: what is put as "music/song.mp3" is opened as
  // "c:/music/song.mp3".
  TempDrive drive;
};

// ---- upload ----

TEST_F(FileTest, FirstUploadClaimsBlockZeroAndChainsLowestFirst) {
  // 70000 is 2 x 32768 + 4464, so the file needs three blocks with 4464 bytes in the last.
  std::vector<uint8_t> data = content(70000, 1);
  drive.put("music/song.mp3", data);
  // Fixes the wall clock so that the upload time in the entry can be compared exactly.
  clock.set_wall(912345678);
  ASSERT_EQ(1, tx("c:/music/song.mp3", record_progress));

  EXPECT_EQ(1, hdr().m_usCountEntry);
  // Three blocks for the file and block 0 for the directory make 4 used, which leaves 1020 of
  // 1024.
  EXPECT_EQ(4, hdr().m_usCount32KBlockUsed);
  EXPECT_EQ(1020, hdr().m_usCount32KBlockRemaining);
  const CDirEntry &e = entry(0);
  EXPECT_EQ(1, e.m_usPos32KBlock);
  EXPECT_EQ(3, e.m_usCount32KBlock);
  EXPECT_EQ(4464, e.m_usSize32KMod);
  EXPECT_EQ(70000, +e.m_lSize);
  EXPECT_EQ(912345678, +e.m_lTimeUpload);
  EXPECT_STREQ("song.mp3", e.m_szName);
  // The name has 8 characters and its terminator sits at index 8. The rest must be zero because
  // the entry is cleared before the name is copied in.
  for (int k = 9; k < 100; k++) EXPECT_EQ(0, e.m_szName[k]);
  for (int b = 0; b <= 3; b++) EXPECT_EQ(0x00, used(b)) << b;
  EXPECT_EQ(0xFF, used(4));
  EXPECT_EQ(0, fat(0));
  EXPECT_EQ(2, fat(1));
  EXPECT_EQ(3, fat(2));
  EXPECT_EQ(0, fat(3));
  // Both hooks get the block number from 0 and the total, before each block. There is no final {3,
  // 3} call after the last one.
  std::vector<std::pair<int, int>> calls = {{0, 3}, {1, 3}, {2, 3}};
  EXPECT_EQ(calls, g_refresh_calls);
  EXPECT_EQ(calls, g_progress_calls);

  // What went to the player: the file, zero-filled behind its end, in blocks 1, 2, 3.
  auto cmds = page_commands(port);
  // An upload issues 68 page commands for each block, so the file's blocks start at indexes 0, 68
  // and 136. Block b of the player starts at page b x 64, which puts block 2 at page 128.
  ASSERT_EQ(3u * 68u, cmds.size());
  EXPECT_EQ(64u, cmds[0].page);
  EXPECT_EQ(128u, cmds[68].page);
  EXPECT_EQ(192u, cmds[136].page);
  auto b = bursts(port);
  // 64 pages of 512 bytes make one 32768-byte block, so three blocks take 192 bursts.
  ASSERT_EQ(192u, b.size());
  std::vector<uint8_t> sent;
  // The first 512 bytes of a burst are file data. The end record behind them is checked separately
  // below.
  for (auto &page : b) sent.insert(sent.end(), page.begin(), page.begin() + 512);
  std::vector<uint8_t> expected = data;
  // The last 28304 bytes must be zero. The transfer buffer is reused from block to block, so
  // without the clearing in send_blocks the tail would carry bytes of the second block.
  expected.resize(3 * 32768, 0);
  EXPECT_EQ(expected, sent);
  // End records: first block has no previous, last no next, the middle one both.
  EXPECT_EQ(0xFF, b[0][512 + 6]);                            // prev none
  // 2 x 16384 is 32768, or 0x00008000, stored with its lowest byte first.
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x80, 0x00, 0x00}),  // next 2: 2 x 16384
            std::vector<uint8_t>(b[0].begin() + 512, b[0].begin() + 516));
  // Burst 64 is the first page of the file's second block, whose previous block is 1.
  EXPECT_EQ(0x01, b[64][512 + 15]);  // prev 1: (1 x 256) = 0x0100
  EXPECT_EQ(0xFF, b[128][512 + 0]);  // next none
  // The closing sequence after success.
  auto w = port.writes();
  EXPECT_EQ(std::make_pair(0, uint8_t{0x00}), w.back());
  EXPECT_EQ(std::make_pair(0, uint8_t{0xAD}), w[w.size() - 7]);
}

TEST_F(FileTest, ChainTakesTheGapsLowestFirst) {
  drive.put("gap.mp3", content(3 * 32768, 2));
  rio->m_cDirBlock.m_auc32KBlockUsed[0] = 0x00;  // the directory's own block, claimed earlier
  rio->m_cDirBlock.m_auc32KBlockUsed[1] = 0x00;
  rio->m_cDirBlock.m_auc32KBlockUsed[3] = 0x00;
  // One entry is claimed to exist although its slot is blank, so the upload must append at slot 1.
  hdr().m_usCountEntry = 1;
  hdr().m_usCount32KBlockUsed = 3;
  hdr().m_usCount32KBlockRemaining = 1021;
  ASSERT_EQ(1, tx("c:/gap.mp3"));
  const CDirEntry &e = entry(1);
  // With blocks 0, 1 and 3 taken, the lowest free ones are 2, 4 and 5, and the chain must link
  // them in that order.
  EXPECT_EQ(2, e.m_usPos32KBlock);
  EXPECT_EQ(0, e.m_usSize32KMod);
  EXPECT_EQ(4, fat(2));
  EXPECT_EQ(5, fat(4));
  EXPECT_EQ(0, fat(5));
  // Block 0 was already in use, so only the file's three blocks are added to the 3 counted before.
  EXPECT_EQ(6, hdr().m_usCount32KBlockUsed);
}

TEST_F(FileTest, NameIsTheLastPathComponent) {
  struct Case {
    const char *path, *name;
  };
  // A colon past the drive is part of the name, as the disk lists it.
  const Case cases[] = {{"c:/DIR/NAME.MP3", "NAME.MP3"},   {"c:NAME.MP3", "NAME.MP3"},
                        {"c:\\DIR\\NAME.MP3", "NAME.MP3"}, {"NAME.MP3", "NAME.MP3"},
                        {"c:/DIR/ab:cd.mp3", "ab:cd.mp3"}, {"1: intro.mp3", "1: intro.mp3"}};
  drive.put("DIR/NAME.MP3", content(10, 3));
  drive.put("NAME.MP3", content(10, 3));
  drive.put("DIR/ab:cd.mp3", content(10, 3));
  drive.put("1: intro.mp3", content(10, 3));
  for (const Case &c : cases) {
    // Starts each case from an empty directory. The new entry is then in slot 0, and the name
    // NAME.MP3, which several cases share, is not refused as already present.
    rio->Initialize();
    ASSERT_EQ(1, tx(c.path)) << c.path << ": " << last_error;
    EXPECT_STREQ(c.name, entry(0).m_szName) << c.path;
  }
}

TEST_F(FileTest, ANameOnThePlayerIsNeverStoredTwice) {
  drive.put("cd.mp3", content(70000, 4));
  add_entry("cd.mp3", {1}, 100);
  add_entry("b.mp3", {2}, 100);
  std::vector<uint8_t> before = image(*rio);
  EXPECT_EQ(0, tx("c:/cd.mp3"));
  EXPECT_STREQ("file 'cd.mp3' already present on device", last_error);
  EXPECT_EQ(before, image(*rio));
  // The name is checked before the source is opened, so a duplicate causes no traffic.
  EXPECT_TRUE(port.log.empty());

  // Replacing: the old entry and its block go once the new blocks are sent.
  std::string p = "c:/cd.mp3";
  // The third argument asks for replacement. The new entry is appended as a third one, then
  // DeleteFile finds the older entry of that name first and removes it, which moves b.mp3 to slot
  // 0 and the new file to slot 1.
  ASSERT_EQ(1, rio->TxFile(p.data(), nullptr, 1)) << last_error;
  ASSERT_EQ(2, hdr().m_usCountEntry);
  EXPECT_STREQ("b.mp3", entry(0).m_szName);
  EXPECT_STREQ("cd.mp3", entry(1).m_szName);
  EXPECT_EQ(70000, int32_t{entry(1).m_lSize});
  // The old chain stays in use until the new file has been sent, so the new file cannot lie in
  // block 1 and that block ends up free.
  EXPECT_EQ(0xFF, used(1));
}

TEST_F(FileTest, PropertyHoldsTheFirstFourBytesReversed) {
  // The fifth byte shows that only four are taken into the property, while the size still counts
  // all five.
  drive.put("a.mp3", {0xFF, 0xFB, 0x90, 0x64, 0x11});
  ASSERT_EQ(1, tx("c:/a.mp3"));
  const unsigned char *p = entry(0).m_aucProperty;
  EXPECT_EQ((std::vector<int>{0x64, 0x90, 0xFB, 0xFF}), (std::vector<int>{p[0], p[1], p[2], p[3]}));
  EXPECT_EQ(5, entry(0).m_usSize32KMod);
}

TEST_F(FileTest, SizesAtBlockEdges) {
  struct {
    size_t size;
    int blocks, mod;
  } cases[] = {{4, 1, 4}, {32768, 1, 0}, {32769, 2, 1}, {65536, 2, 0}, {65537, 3, 1}};
  for (auto c : cases) {
    rio->Initialize();
    port.clear();
    drive.put("f.bin", content(c.size, 4));
    ASSERT_EQ(1, tx("c:/f.bin")) << c.size;
    EXPECT_EQ(c.blocks, entry(0).m_usCount32KBlock) << c.size;
    EXPECT_EQ(c.mod, entry(0).m_usSize32KMod) << c.size;
    // Whole blocks are sent however few bytes the last one holds: a 4-byte file still takes 64
    // pages.
    EXPECT_EQ(static_cast<size_t>(c.blocks) * 64, bursts(port).size()) << c.size;
  }
}

TEST_F(FileTest, FilesOfUnderFourBytesAreRefusedUnchanged) {
  // The entry's property is built from the first four bytes. check_upload therefore refuses a
  // shorter source before claim_upload has touched the directory.
  for (size_t n = 0; n < 4; n++) {
    drive.put("tiny", content(n, 5));
    std::vector<uint8_t> before = image(*rio);
    EXPECT_EQ(0, tx("c:/tiny")) << n;
    EXPECT_STREQ("error reading from file 'c:/tiny'", last_error);
    EXPECT_EQ(before, image(*rio));
  }
  EXPECT_TRUE(port.log.empty());
}

TEST_F(FileTest, RefusalsBeforeAnythingChanges) {
  drive.put("ok.mp3", content(100, 6));
  std::vector<uint8_t> before = image(*rio);

  EXPECT_EQ(0, tx("c:/missing.mp3"));
  EXPECT_STREQ("unable to open 'c:/missing.mp3' for read", last_error);
  EXPECT_EQ(CRIO_ERROR_OPEN, rio->m_iIDError);

  // 60 entries: refused before the file is even opened.
  hdr().m_usCountEntry = 60;
  // The file is missing on purpose: had it been opened first, the error would be the open error
  // checked above.
  EXPECT_EQ(0, tx("c:/missing.mp3"));
  EXPECT_STREQ("max number of directory entries (60) already in use", last_error);
  EXPECT_EQ(CRIO_ERROR_MAXDIRENTRY, rio->m_iIDError);
  hdr().m_usCountEntry = 500;  // a damaged count is refused the same way
  // Without this refusal the new entry would be written at slot 500 of a 60-entry table.
  EXPECT_EQ(0, tx("c:/ok.mp3"));
  EXPECT_EQ(CRIO_ERROR_MAXDIRENTRY, rio->m_iIDError);
  // The count was changed by hand, so it goes back to 0 before the directory is compared with the
  // first copy.
  hdr().m_usCountEntry = 0;

  EXPECT_EQ(before, image(*rio));
  EXPECT_TRUE(port.log.empty());
}

TEST_F(FileTest, NamesTheFieldCannotHoldAreRefused) {
  // With the extension added the lengths are 99 and 100. The longer name leaves no room for its
  // terminating zero within the limit.
  std::string n99(95, 'n'), n100(96, 'n');
  n99 += ".mp3";
  n100 += ".mp3";
  drive.put(n99, content(10, 7));
  drive.put(n100, content(10, 7));
  std::vector<uint8_t> before = image(*rio);
  EXPECT_EQ(0, tx("c:/" + n100));
  EXPECT_EQ(CRIO_ERROR_OPEN, rio->m_iIDError);
  std::string t = last_error;
  // Only the start of the message and the end of the name are compared, so the place where the
  // long name is cut is left open.
  EXPECT_EQ(0u, t.find("name of '..."));
  EXPECT_NE(std::string::npos, t.find("nnn.mp3' too long for the device (99 characters at most)"));
  EXPECT_EQ(before, image(*rio));

  ASSERT_EQ(1, tx("c:/" + n99));
  EXPECT_EQ(n99, std::string(entry(0).m_szName));
}

TEST_F(FileTest, CapacityCountsBlockZeroWhenTheUploadClaimsIt) {
  drive.put("two.bin", content(65536, 8));
  // Empty directory, block 0 free: two blocks for the file and one for the directory.
  hdr().m_usCount32KBlockRemaining = 2;
  std::vector<uint8_t> before = image(*rio);
  EXPECT_EQ(0, tx("c:/two.bin"));
  EXPECT_STREQ("not enough memory on device to upload 'c:/two.bin'", last_error);
  EXPECT_EQ(CRIO_ERROR_MEMORY, rio->m_iIDError);
  EXPECT_EQ(before, image(*rio));
  // 65536 bytes need two blocks, and block 0 makes three. With exactly three remaining the upload
  // fits and leaves none.
  hdr().m_usCount32KBlockRemaining = 3;
  ASSERT_EQ(1, tx("c:/two.bin"));
  EXPECT_EQ(0, hdr().m_usCount32KBlockRemaining);
  EXPECT_EQ(3, hdr().m_usCount32KBlockUsed);
}

TEST_F(FileTest, UploadIntoADirectoryEmptiedByDeletionCountsBlockZeroOnce) {
  drive.put("a.bin", content(40000, 9));
  ASSERT_EQ(1, tx("c:/a.bin"));
  // 40000 bytes take two blocks, and the first upload claims block 0 as well.
  ASSERT_EQ(3, hdr().m_usCount32KBlockUsed);
  ASSERT_EQ(1, del("a.bin"));
  EXPECT_EQ(0, hdr().m_usCountEntry);
  EXPECT_EQ(1, hdr().m_usCount32KBlockUsed);  // block 0 stays the directory's
  EXPECT_EQ(0x00, used(0));
  ASSERT_EQ(1, tx("c:/a.bin"));
  // Whether block 0 is claimed depends on its own free mark and not on the number of entries. The
  // second upload therefore adds two blocks to the one still counted, not three.
  EXPECT_EQ(3, hdr().m_usCount32KBlockUsed);
  EXPECT_EQ(1021, hdr().m_usCount32KBlockRemaining);
  EXPECT_EQ(1, entry(0).m_usPos32KBlock);
}

TEST_F(FileTest, CountsThatDisagreeWithTheTablesNeverWrapNorReachBeyondThePlayer) {
  // Checksums right, counts wrong: a 4-block player whose count says 0 used
  // and plenty remaining, its three file blocks all taken.
  add_entry("a.bin", {1, 2, 3}, 70000);
  rio->m_cDirBlock.m_auc32KBlockUsed[0] = 0x00;
  // Only blocks 0 to 3 belong to this player, although the table still marks the higher ones free.
  // The inflated remaining count lets check_upload pass, so the failure comes from the search for
  // a free block.
  hdr().m_usCount32KBlockAvailable = 4;
  hdr().m_usCount32KBlockUsed = 1;
  hdr().m_usCount32KBlockRemaining = 100;
  drive.put("b.bin", content(100, 5));
  EXPECT_EQ(0, tx("c:/b.bin"));
  EXPECT_STREQ("no free 32K blocks, initialization recommended", last_error);
  // None of the blocks beyond the player may have been taken.
  for (int b = 4; b < CRIO_MAX_32KBLOCK; b++) ASSERT_EQ(0xFF, used(b)) << b;

  rio->Initialize();
  add_entry("a.bin", {1, 2, 3}, 70000);
  hdr().m_usCount32KBlockUsed = 1;
  hdr().m_usCount32KBlockRemaining = 0xFFFE;
  ASSERT_EQ(1, del("a.bin"));
  // Freeing three blocks would give 1 - 3 = -2 used and 65534 + 3 = 65537 remaining. Both are held
  // at the ends of the 16-bit range instead of wrapping.
  EXPECT_EQ(0, hdr().m_usCount32KBlockUsed);
  EXPECT_EQ(0xFFFF, hdr().m_usCount32KBlockRemaining);
}

TEST_F(FileTest, FilesThePlayerCannotHoldAreRefused) {
  // Sparse files: 2 GB (beyond the signed 32-bit size) and 2 GB - 1 (65536 blocks).
  const std::pair<const char *, off_t> cases[] = {{"huge", off_t{1} << 31},
                                                  {"big", (off_t{1} << 31) - 1}};
  // Set to the largest value the field can hold, so the refusal does not come from the ordinary
  // 1024-block limit.
  hdr().m_usCount32KBlockRemaining = 0xFFFF;
  for (auto [name, size] : cases) {
    drive.put(name, {1, 2, 3, 4});
    // Extends the file to its full length without writing gigabytes; the four real bytes stay at
    // its head.
    ASSERT_EQ(0, truncate(drive.host(name).c_str(), size));
    std::vector<uint8_t> before = image(*rio);
    EXPECT_EQ(0, tx(std::string("c:/") + name));
    EXPECT_EQ("not enough memory on device to upload 'c:/" + std::string(name) + "'",
              std::string(last_error));
    EXPECT_EQ(before, image(*rio));
  }
}

TEST_F(FileTest, InterruptedUploadStopsBeforeTheBlock) {
  drive.put("i.bin", content(3 * 32768, 10));
  // The callback lets block 0 pass and returns 0 for block 1, so one block has been sent when the
  // loop ends.
  g_stop_at = 1;
  EXPECT_EQ(0, tx("c:/i.bin", record_progress));
  EXPECT_STREQ("operation interrupted", last_error);
  EXPECT_EQ(CRIO_ERROR_INTERRUPTED, rio->m_iIDError);
  EXPECT_EQ(64u, bursts(port).size());   // only block 0 of the file went out
  EXPECT_EQ(1, selects_of(port, 0xAD));  // the opening sequence's only: no closing sequence
}

TEST_F(FileTest, UploadFailsWhenThePlayerNeverAnswers) {
  drive.put("n.bin", content(100, 11));
  port.status_default = 0x00;
  EXPECT_EQ(0, tx("c:/n.bin"));
  EXPECT_STREQ("too many retries for tx block", last_error);
  // claim_upload adds the entry before the first block is sent, and a failed transfer does not
  // take it back.
  EXPECT_EQ(1, hdr().m_usCountEntry);  // changed in memory: the caller reloads
}

// ---- upload sources ----

// What the upload sent, page data only, in order.
std::vector<uint8_t> sent_bytes(const RecordingPort &port) {
  // The result includes the zero fill of the last block, so callers pad their expected bytes to
  // whole blocks before comparing.
  std::vector<uint8_t> sent;
  for (auto &page : bursts(port)) sent.insert(sent.end(), page.begin(), page.begin() + 512);
  return sent;
}

// Sets the host file's modification time back an hour, so that a rewrite in
// the same clock tick still moves it.
void age(const std::string &host) {
  // utimensat takes the access time first and the modification time second; both are set to the
  // same value.
  struct timespec t[2];
  clock_gettime(CLOCK_REALTIME, &t[0]);
  t[0].tv_sec -= 3600;
  t[1] = t[0];
  // A fatal assertion leaves only this helper, not the test that called it, and it needs a
  // function returning void.
  ASSERT_EQ(0, utimensat(AT_FDCWD, host.c_str(), t, 0));
}

// A source that gives `good` blocks and then fails, in its own words or not.
struct FailingSource : UploadSource {
  int good = 0;
  int reads = 0;
  std::string reason;
  int Start(char *, size_t) override { return 1; }
  int Read(void *buf, size_t n, char *why, size_t why_n) override {
    // With `good` at 1 the first call compares 0 and succeeds, and the second compares 1 and
    // fails.
    if (reads++ >= good) {
      // An empty reason leaves `why` empty, and log_read_error then falls back to its own text
      // with the source's shown name.
      snprintf(why, why_n, "%s", reason.c_str());
      return 0;
    }
    memset(buf, 0x5A, n);
    return 1;
  }
};

TEST_F(FileTest, ASourceIsStoredUnderItsOwnNameAndFigures) {
  struct Case {
    const char *what;
    std::unique_ptr<UploadSource> src;
    std::vector<uint8_t> expected;
  };
  std::vector<uint8_t> mem = content(40000, 21);
  std::vector<uint8_t> tagged = content(10 + 33000 + 7, 22);
  drive.put("tagged.mp3", tagged);
  std::vector<Case> cases;
  cases.push_back({"memory", std::make_unique<MemorySource>("mem.mp3", mem, "converted"), mem});
  auto window = std::make_unique<PcFileSource>();
  ASSERT_EQ(1, window->Open(*rio, "c:/tagged.mp3", "plain.mp3", 10, 33000));
  cases.push_back(
      {"window", std::move(window), std::vector<uint8_t>(tagged.begin() + 10, tagged.end() - 7)});
  auto holes = std::make_unique<PcFileSource>();
  ASSERT_EQ(1, holes->Open(*rio, "c:/tagged.mp3", "holes.mp3", 10, 33000));
  holes->LeaveOut({{100, 50}, {32700, 300}});
  std::vector<uint8_t> kept(tagged.begin() + 10, tagged.begin() + 100);
  kept.insert(kept.end(), tagged.begin() + 150, tagged.begin() + 32700);
  kept.insert(kept.end(), tagged.begin() + 33000, tagged.end() - 7);
  cases.push_back({"window with stretches left out", std::move(holes), kept});
  auto tail = std::make_unique<PcFileSource>();
  ASSERT_EQ(1, tail->Open(*rio, "c:/tagged.mp3", "tail.mp3", 33010));
  cases.push_back(
      {"to the end", std::move(tail), std::vector<uint8_t>(tagged.end() - 7, tagged.end())});
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    rio->Initialize();
    port.clear();
    ASSERT_EQ(static_cast<int64_t>(c.expected.size()), c.src->size);
    ASSERT_EQ(1, rio->TxSource(*c.src, nullptr)) << last_error;
    const CDirEntry &e = entry(0);
    EXPECT_STREQ(c.src->name.c_str(), e.m_szName);
    EXPECT_EQ(static_cast<int32_t>(c.expected.size()), +e.m_lSize);
    for (int i = 0; i < 4; i++) EXPECT_EQ(c.expected[3 - i], e.m_aucProperty[i]);
    std::vector<uint8_t> want = c.expected;
    want.resize(e.m_usCount32KBlock * 32768u, 0);
    EXPECT_EQ(want, sent_bytes(port));
  }
}

TEST_F(FileTest, ASourceThatCannotGiveItsBytesFailsInItsOwnWords) {
  FailingSource quiet;
  quiet.name = "q.mp3";
  quiet.shown = "c:/q.mp3";
  quiet.size = 3 * 32768;
  quiet.head_bytes = 4;
  quiet.good = 1;
  EXPECT_EQ(0, rio->TxSource(quiet, nullptr));
  EXPECT_STREQ("error reading from file 'c:/q.mp3'", last_error);
  EXPECT_EQ(64u, bursts(port).size());  // the first block went, no other

  rio->Initialize();
  FailingSource loud;
  loud.name = "l.mp3";
  loud.size = 32768;
  loud.head_bytes = 4;
  loud.reason = "the encoder stopped";
  EXPECT_EQ(0, rio->TxSource(loud, nullptr));
  EXPECT_STREQ("the encoder stopped", last_error);
  EXPECT_EQ(CRIO_ERROR_READ, rio->m_iIDError);
}

// A file written to while it is sent would be stored as a mix of old and new
// bytes: the upload fails, before the closing sequence, whether the file is
// rewritten during the transfer or between its measuring and its turn.
TEST_F(FileTest, AFileChangedWhileItIsSentFailsTheUpload) {
  // A lambda converts to the callback's function pointer only if it captures nothing. A static
  // pointer can be used inside it without a capture.
  static TempDrive *d;
  d = &drive;
  drive.put("w.bin", content(3 * 32768, 23));
  age(drive.host("w.bin"));
  auto rewrite = [](int i, int) {
    // The rewrite comes before the second block and keeps the size, so the size cannot give the
    // change away.
    if (i == 1) d->put("w.bin", content(3 * 32768, 24));
    return 1;
  };
  EXPECT_EQ(0, tx("c:/w.bin", rewrite));
  EXPECT_STREQ("file 'c:/w.bin' changed while being copied", last_error);
  EXPECT_EQ(3, selects_of(port, 0xAD));  // the three blocks' opening sequences, no closing one

  rio->Initialize();
  port.clear();
  drive.put("v.bin", content(100, 25));
  age(drive.host("v.bin"));
  PcFileSource src;
  ASSERT_EQ(1, src.Open(*rio, "c:/v.bin", "v.bin"));
  src.Release();
  drive.put("v.bin", content(100, 26));
  EXPECT_EQ(0, rio->TxSource(src, nullptr));
  EXPECT_STREQ("file 'c:/v.bin' changed while being copied", last_error);
  // TxSource calls Start before claim_upload and send_blocks, so a file changed since its
  // measuring is caught before a page goes out.
  EXPECT_TRUE(bursts(port).empty());

  // Measured, let go and opened again unchanged, it goes as any file.
  rio->Initialize();
  drive.put("u.bin", content(100, 27));
  PcFileSource same;
  ASSERT_EQ(1, same.Open(*rio, "c:/u.bin", "u.bin"));
  same.Release();
  EXPECT_EQ(1, rio->TxSource(same, nullptr)) << last_error;
}

// A file whose figures are known (its size and first bytes, from its probe)
// is measured without being opened: the figures are those Open measures,
// and it goes only once Measure has opened it; one sent unmeasured fails.
TEST_F(FileTest, AnExpectedFileIsMeasuredAsOpenWouldAndOpenedBeforeItGoes) {
  std::vector<uint8_t> tagged = content(10 + 33000 + 7, 28);
  drive.put("e.mp3", tagged);
  const std::vector<std::pair<int64_t, int64_t>> gaps = {{100, 50}, {32700, 300}};
  PcFileSource opened, expected;
  ASSERT_EQ(1, opened.Open(*rio, "c:/e.mp3", "e.mp3", 10, 33000));
  opened.LeaveOut(gaps);
  expected.Expect(*rio, "c:/e.mp3", "e.mp3", 10, 33000, static_cast<int64_t>(tagged.size()),
                  tagged.data() + 10);
  expected.LeaveOut(gaps);
  EXPECT_FALSE(expected.Measured());
  EXPECT_EQ(opened.size, expected.size);
  EXPECT_EQ(opened.head_bytes, expected.head_bytes);
  EXPECT_EQ(0, memcmp(opened.head, expected.head, 4));

  EXPECT_EQ(0, rio->TxSource(expected, nullptr));  // not measured: it never goes
  EXPECT_STREQ("file 'c:/e.mp3' changed while being copied", last_error);
  char why[SOURCE_WHY_SIZE] = "";
  ASSERT_EQ(1, expected.Measure(why, sizeof why)) << why;
  EXPECT_TRUE(expected.Measured());
  EXPECT_EQ(opened.size, expected.size);
  rio->Initialize();
  port.clear();
  ASSERT_EQ(1, rio->TxSource(expected, nullptr)) << last_error;
  EXPECT_EQ(static_cast<int32_t>(opened.size), +entry(0).m_lSize);

  // Rewritten since its probe: the measure gives the file as it stands.
  PcFileSource stale;
  stale.Expect(*rio, "c:/e.mp3", "e.mp3", 10, -1, static_cast<int64_t>(tagged.size()),
               tagged.data() + 10);
  drive.put("e.mp3", content(500, 29));
  ASSERT_EQ(1, stale.Measure(why, sizeof why)) << why;
  EXPECT_EQ(490, stale.size);
}

// ---- download ----

TEST_F(FileTest, DownloadWritesEachBlockOfTheChain) {
  add_entry("SONG.MP3", {5, 9}, 40000);
  std::vector<uint8_t> b5 = content(32768, 12), b9 = content(32768, 13);
  serve_blocks(port, {b5, b9});
  ASSERT_EQ(1, rx("c:/SONG.MP3", record_progress));
  std::vector<uint8_t> expected = b5;
  // 40000 - 32768 leaves 7232 bytes to take from the second block; the rest of that block must not
  // reach the file.
  expected.insert(expected.end(), b9.begin(), b9.begin() + (40000 - 32768));
  EXPECT_EQ(expected, drive.get("SONG.MP3"));
  auto cmds = page_commands(port);
  // A download issues 64 page commands a block, and these show that the chain was followed: block
  // 5 starts at page 320 and block 9 at page 576.
  ASSERT_EQ(128u, cmds.size());
  EXPECT_EQ(5u * 64, cmds[0].page);
  EXPECT_EQ(9u * 64, cmds[64].page);
  std::vector<std::pair<int, int>> calls = {{0, 2}, {1, 2}};
  EXPECT_EQ(calls, g_refresh_calls);
  EXPECT_EQ(calls, g_progress_calls);
  // No closing sequence after a download.
  EXPECT_EQ(std::make_pair(2, uint8_t{0x04}), port.writes().back());
}

TEST_F(FileTest, DownloadOfFullBlocksAndOfAnEmptyEntry) {
  // The remainder is 0, which must be taken as a full last block of 32768 bytes and not as nothing
  // to write.
  add_entry("FULL.BIN", {1, 2}, 65536);
  add_entry("EMPTY.BIN", {}, 0);
  serve_blocks(port, {std::vector<uint8_t>(32768, 0)});
  ASSERT_EQ(1, rx("c:/FULL.BIN"));
  EXPECT_EQ(65536u, drive.get("FULL.BIN").size());
  port.clear();
  g_refresh_calls.clear();
  // A count of 0 passes the chain check even though the first block is 0. The file is created and
  // closed with no pass through the loop.
  ASSERT_EQ(1, rx("c:/EMPTY.BIN"));
  EXPECT_TRUE(drive.exists("EMPTY.BIN"));
  EXPECT_TRUE(drive.get("EMPTY.BIN").empty());
  EXPECT_TRUE(g_refresh_calls.empty());
  EXPECT_TRUE(port.log.empty());
}

TEST_F(FileTest, DownloadLooksForTheExactLastComponent) {
  add_entry("SONG.MP3", {1}, 100);
  EXPECT_EQ(0, rx("c:\\MUSIC\\song.mp3"));
  EXPECT_STREQ("file 'song.mp3' not present on device", last_error);
  EXPECT_EQ(CRIO_ERROR_FILENOTFOUND, rio->m_iIDError);
  EXPECT_FALSE(drive.exists("MUSIC/song.mp3"));
  // Puts a file into MUSIC so that the directory exists on the host when the download opens its
  // target there.
  drive.put("MUSIC/keep", "");
  serve_blocks(port, {std::vector<uint8_t>(32768, 0)});
  ASSERT_EQ(1, rx("c:\\MUSIC\\SONG.MP3"));
  EXPECT_EQ(100u, drive.get("MUSIC/SONG.MP3").size());
}

TEST_F(FileTest, BrokenChainsFailTheDownloadWithoutTraffic) {
  struct Case {
    const char *what;
    uint16_t first;
    uint16_t count;
    std::vector<std::pair<int, uint16_t>> links;
  } cases[] = {
      {"first block beyond the table", 9000, 1, {}},
      {"chain word beyond the table", 4, 2, {{4, 60000}}},
      {"circle", 4, 3, {{4, 5}, {5, 4}}},
      {"chain ends early", 4, 3, {{4, 5}, {5, 0}}},
      {"directory block in the chain", 0, 1, {}},
  };
  for (const Case &c : cases) {
    rio->Initialize();
    port.clear();
    // 100000 leaves a remainder of 1696, a valid last-block count, so the refusal can only come
    // from the chain. The links are set by hand below because add_entry would use out-of-range
    // block numbers as indexes.
    add_entry("BAD.MP3", {}, 100000);
    CDirEntry &e = entry(0);
    e.m_usPos32KBlock = c.first;
    e.m_usCount32KBlock = c.count;
    for (auto [b, next] : c.links) rio->m_cDirBlock.m_ausFAT[b] = next;
    // chain_sound follows the links only as far as the count. The circle visits 4, 5 and then 4
    // again, which is already seen; the short chain visits 4 and 5 and then meets 0.
    EXPECT_EQ(0, rx("c:/BAD.MP3")) << c.what;
    EXPECT_STREQ("block chain of 'BAD.MP3' on device is broken, initialization recommended",
                 last_error)
        << c.what;
    EXPECT_EQ(CRIO_ERROR_CORRUPT, rio->m_iIDError);
    // The chain is checked before the target is opened, so a file already there would not be
    // emptied either.
    EXPECT_FALSE(drive.exists("BAD.MP3")) << c.what;
    EXPECT_TRUE(port.log.empty()) << c.what;
  }
}

TEST_F(FileTest, ALastBlockCountBeyondTheBlockFailsTheDownloadWithoutTraffic) {
  // A damaged entry whose last-block byte count exceeds a block would have the
  // write reach past the 32768-byte transfer buffer.
  add_entry("MOD.BIN", {1, 2}, 65536);
  entry(0).m_usSize32KMod = 40000;
  EXPECT_EQ(0, rx("c:/MOD.BIN"));
  EXPECT_STREQ("block chain of 'MOD.BIN' on device is broken, initialization recommended",
               last_error);
  EXPECT_EQ(CRIO_ERROR_CORRUPT, rio->m_iIDError);
  EXPECT_FALSE(drive.exists("MOD.BIN"));
  EXPECT_TRUE(port.log.empty());
}

TEST_F(FileTest, DownloadFailuresLeaveThePartialFileUnlessStopped) {
  add_entry("P.BIN", {1, 2}, 65536);
  g_stop_at = 1;
  // The first block has already been written when the callback stops the second, so there is a
  // partial file to remove.
  EXPECT_EQ(0, rx("c:/P.BIN", record_progress));
  EXPECT_STREQ("operation interrupted", last_error);
  EXPECT_FALSE(drive.exists("P.BIN")) << "a stopped download leaves no incomplete file";

  port.status_default = 0x00;
  // The target is created before the first block is read. An error other than an interruption
  // leaves it in place.
  EXPECT_EQ(0, rx("c:/P.BIN"));
  EXPECT_STREQ("too many retries for rx block", last_error);
  EXPECT_TRUE(drive.exists("P.BIN"));

  EXPECT_EQ(0, rx("c:/nodir/P.BIN"));
  EXPECT_STREQ("unable to open 'c:/nodir/P.BIN' for write: No such file or directory", last_error);
  EXPECT_EQ(CRIO_ERROR_OPEN, rio->m_iIDError);
  EXPECT_EQ(ENOENT, rio->m_iSysError);
  // An error of the link's own carries no system reason.
  EXPECT_EQ(0, rx("c:/P.BIN"));
  // The ENOENT from the failed open above must not linger and be reported as the cause of this
  // failure.
  EXPECT_EQ(0, rio->m_iSysError);
}

TEST_F(FileTest, AWriteThatFailsOnlyAtCloseIsAFailedWrite) {
  // A file size limit of 2 bytes: the 4 bytes of the file sit in the stream's
  // buffer until the close, whose flush then fails.
  add_entry("FOUR.BIN", {1}, 4);
  struct rlimit old;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
  struct rlimit lim = old;
  // Only the soft limit is lowered, so the process may raise it again afterwards.
  lim.rlim_cur = 2;
  // Going over the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
  // the write fails with EFBIG instead.
  void (*prev)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &lim));
  // The result is kept and the limit restored before it is checked, because the limit applies to
  // every file the process writes.
  int ok = rx("c:/FOUR.BIN");
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, prev);
  EXPECT_EQ(0, ok);
  EXPECT_STREQ("error writing to file 'c:/FOUR.BIN': File too large", last_error);
  EXPECT_EQ(CRIO_ERROR_WRITE, rio->m_iIDError);
  EXPECT_EQ(EFBIG, rio->m_iSysError);
}

// ---- deletion ----

TEST_F(FileTest, DeletingTheMiddleEntryShiftsTheRest) {
  add_entry("ONE", {1}, 100);
  add_entry("TWO", {2, 3}, 40000);
  add_entry("THREE", {4}, 100);
  rio->m_cDirBlock.m_auc32KBlockUsed[0] = 0x00;
  // Copied before the deletion, which moves this entry down to slot 1.
  CDirEntry third = entry(2);
  ASSERT_EQ(1, del("TWO"));
  EXPECT_EQ(2, hdr().m_usCountEntry);
  EXPECT_STREQ("ONE", entry(0).m_szName);
  EXPECT_STREQ("THREE", entry(1).m_szName);
  EXPECT_EQ(0, std::memcmp(&third, &entry(2), sizeof third));  // the old last slot keeps its bytes
  for (int b : {2, 3}) {
    EXPECT_EQ(0xFF, used(b));
    EXPECT_EQ(0, fat(b));
  }
  EXPECT_EQ(0x00, used(1));
  // The three entries counted 4 blocks and TWO gives back 2. The mark on block 0 was set by hand
  // and is in neither count.
  EXPECT_EQ(2, hdr().m_usCount32KBlockUsed);
  EXPECT_EQ(1022, hdr().m_usCount32KBlockRemaining);
  EXPECT_TRUE(port.log.empty());
}

TEST_F(FileTest, DeletingTheOnlyFileKeepsBlockZero) {
  rio->m_cDirBlock.m_auc32KBlockUsed[0] = 0x00;
  add_entry("ONLY", {1}, 100);
  ASSERT_EQ(1, del("ONLY"));
  EXPECT_EQ(0, hdr().m_usCountEntry);
  EXPECT_EQ(0x00, used(0));
  // With a single entry nothing moves down, so the zeros written over the deleted entry stay
  // visible in slot 0.
  std::vector<uint8_t> zero(128, 0);
  EXPECT_EQ(0, std::memcmp(zero.data(), &entry(0), 128));
}

TEST_F(FileTest, DeletingAnAbsentNameChangesNothing) {
  add_entry("Song.mp3", {1}, 100);
  std::vector<uint8_t> before = image(*rio);
  // The path prefix makes this a different name, and the lookup below fails on letter case alone.
  EXPECT_EQ(0, del("c:/Song.mp3"));
  EXPECT_STREQ("file 'c:/Song.mp3' not present on device", last_error);
  EXPECT_EQ(0, del("song.mp3"));
  EXPECT_EQ(before, image(*rio));
}

// A chain that loops, leaves the table or runs on past its count is not
// freed (it would free blocks twice, or another file's): refused with the
// download's text, nothing changed.
TEST_F(FileTest, DeletingABrokenChainIsRefusedAndChangesNothing) {
  const struct {
    const char *what;
    // In each case blocks 4, 5 and 6 are distinct and pass chain_sound, which does not look at the
    // word behind the last counted block. The refusal comes from chain_ends, which wants 0 there.
    unsigned next_of_last;  // the chain word of the entry's last block (6)
  } cases[] = {{"loops back", 4}, {"leaves the table", 50000}, {"runs on into another file", 7}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    rio->Initialize();
    add_entry("BROKEN", {4, 5, 6}, 3 * 32768);
    add_entry("OTHER", {7, 8}, 2 * 32768);
    rio->m_cDirBlock.m_ausFAT[6] = static_cast<uint16_t>(c.next_of_last);
    // Static because the block and chain tables make this object tens of kilobytes, which is
    // better kept off the stack.
    static CDirBlock before;
    before = rio->m_cDirBlock;
    EXPECT_EQ(0, del("BROKEN"));
    EXPECT_STREQ("block chain of 'BROKEN' on device is broken, initialization recommended",
                 last_error);
    EXPECT_EQ(CRIO_ERROR_CORRUPT, rio->m_iIDError);
    EXPECT_EQ(0, memcmp(&before, &rio->m_cDirBlock, sizeof before));
  }
  // A sound one frees each of its blocks once: the counts move by the blocks
  // that were in use, never past what the player holds.
  rio->Initialize();
  add_entry("SOUND", {4, 5, 6}, 3 * 32768);
  rio->m_cDirBlock.m_auc32KBlockUsed[5] = 0xFF;  // already marked free
  const uint16_t used_before = hdr().m_usCount32KBlockUsed;
  const uint16_t free_before = hdr().m_usCount32KBlockRemaining;
  ASSERT_EQ(1, del("SOUND"));
  // Three blocks are released, but block 5 was already marked free, so each count moves by 2.
  EXPECT_EQ(used_before - 2, hdr().m_usCount32KBlockUsed);
  EXPECT_EQ(free_before + 2, hdr().m_usCount32KBlockRemaining);
  for (int b = 4; b <= 6; b++) {
    EXPECT_EQ(0xFF, used(b)) << b;
    EXPECT_EQ(0, fat(b)) << b;
  }
}

TEST_F(FileTest, ACountBeyondSixtyNeverReachesPastTheEntries) {
  // The entries have no blocks, so the deletion skips the chain check and only the shifting of
  // entries is tested.
  for (int i = 0; i < 60; i++) add_entry(("F" + std::to_string(i)).c_str(), {}, 0);
  hdr().m_usCountEntry = 300;
  // Shifting by the claimed count of 300 would move memory far beyond the 60 entries; this copy
  // shows that the usage table stayed as it was.
  std::vector<uint8_t> usage(rio->m_cDirBlock.m_auc32KBlockUsed,
                             rio->m_cDirBlock.m_auc32KBlockUsed + 8192);
  ASSERT_EQ(1, del("F0"));
  EXPECT_EQ(299, hdr().m_usCountEntry);
  EXPECT_STREQ("F59", entry(58).m_szName);
  EXPECT_EQ(usage, std::vector<uint8_t>(rio->m_cDirBlock.m_auc32KBlockUsed,
                                        rio->m_cDirBlock.m_auc32KBlockUsed + 8192));
  EXPECT_EQ(0, rx("c:/F0"));
  EXPECT_EQ(CRIO_ERROR_FILENOTFOUND, rio->m_iIDError);
}

// The directory the in-memory fuzzer broke: 61 entries claimed, the 60th on
// block 5. Deleting the first moved the 60th up and left it in its slot too,
// so that both held block 5; deleting it then freed a block still listed.
TEST_F(FileTest, ADeleteUnderACountBeyondSixtyLeavesNoEntryTwice) {
  rio->m_cDirBlock.m_auc32KBlockUsed[0] = 0x00;
  for (int i = 0; i < 59; i++) add_entry(("F" + std::to_string(i)).c_str(), {}, 0);
  add_entry("F59", {5}, 100);
  hdr().m_usCountEntry = 61;
  // The count falls from 61 to 60, yet slot 59 lies inside it both before and after, so the slot
  // has to be emptied once its entry has moved to 58.
  ASSERT_EQ(1, del("F0"));
  EXPECT_EQ(60, hdr().m_usCountEntry);
  EXPECT_STREQ("F59", entry(58).m_szName);
  std::vector<uint8_t> zero(sizeof(CDirEntry), 0);
  EXPECT_EQ(0, std::memcmp(zero.data(), &entry(59), sizeof(CDirEntry)));
  char why[160];
  EXPECT_EQ(1, dir_check(rio->m_cDirBlock, false, why, sizeof why)) << why;
  ASSERT_EQ(1, del("F59"));
  EXPECT_EQ(0xFF, used(5));
  // Looks at all 60 slots, not just those within the count, so a leftover copy in a vacated slot
  // would be found too.
  for (int i = 0; i < CRIO_MAX_ENTRY; i++) EXPECT_NE(5, entry(i).m_usPos32KBlock) << i;
}

}  // namespace
