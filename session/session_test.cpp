/*
 * Runs the session functions against an emulated player on an emulated I/O bus and checks the
 * globals they leave behind: the device list, its size figures and last_error. The list tests edit
 * the directory held by cRio, store it to the player and let WUBO_list_rio() read it back. The
 * file tests start from a listed player and follow one host file through upload, download and
 * delete, keeping apart the link's copy of the directory and the player's own. The last tests need
 * no player, since port set-up, link mode and its message box work without one.
 */
#include "session/session.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emulator/player.h"
#include "platform/dos.h"
#include "platform/recording_port.h"
#include "session/devlist.h"
#include "session/session_testutil.h"

namespace {

// An ASSERT inside store() leaves only store(): after a failed store the test goes on, already
// marked as failed.
class ListRioTest : public SessionWithPlayerTest {
 protected:
  /// Stores the link object's in-memory directory on the player as it stands.
  void store() { ASSERT_TRUE(cRio->TxDirectory()) << last_error; }
};

// The size figures are in KB, so 32 MB reads as 32768, which is 1024 blocks of 32 KB.
TEST_F(ListRioTest, FreshPlayerIsEmptyWith32MB) {
  EXPECT_EQ(1, WUBO_list_rio());
  EXPECT_EQ(0, n_files);
  EXPECT_EQ(32768, total);
  EXPECT_EQ(0, used);
  EXPECT_EQ(32768, remaining);
}

TEST_F(ListRioTest, CopiesEntriesInDirectoryOrder) {
  cRio->Initialize();
  CDirHeader &h = cRio->m_cDirBlock.m_cDirHeader;
  // The header and the entries are set by hand and agree: 40000 bytes need two blocks, 100 bytes
  // need one, and 3 used plus 1021 remaining make 1024.
  h.m_usCountEntry = 2;
  h.m_usCount32KBlockUsed = 3;
  h.m_usCount32KBlockRemaining = 1021;
  CDirEntry *e = cRio->m_cDirBlock.m_acDirEntry;
  e[0].m_lSize = 40000;
  e[0].m_usCount32KBlock = 2;
  strcpy(e[0].m_szName, "Zebra.mp3");
  e[1].m_lSize = 100;
  e[1].m_usCount32KBlock = 1;
  strcpy(e[1].m_szName, "alpha.mp3");
  store();

  EXPECT_EQ(1, WUBO_list_rio());
  EXPECT_EQ(2, n_files);
  EXPECT_EQ(32768, total);
  // Three used blocks of 32 KB. The entries keep their order too: a sorted list would put
  // alpha.mp3 first.
  EXPECT_EQ(96, used);
  EXPECT_EQ(1021 * 32, remaining);
  EXPECT_STREQ("Zebra.mp3", name[0]);
  EXPECT_EQ(40000u, size[0]);
  EXPECT_EQ(2u, size_align[0]);
  EXPECT_STREQ("alpha.mp3", name[1]);
  EXPECT_EQ(100u, size[1]);
  EXPECT_EQ(1u, size_align[1]);
}

// n_files can exceed the rows filled, here by 15, so a loop over name or size has to stop at
// dev_rows() instead.
TEST_F(ListRioTest, HeaderClaimingMoreThan60EntriesFillsOnly60Rows) {
  cRio->Initialize();
  cRio->m_cDirBlock.m_cDirHeader.m_usCountEntry = 75;
  for (int i = 0; i < CRIO_MAX_ENTRY; i++) {
    snprintf(cRio->m_cDirBlock.m_acDirEntry[i].m_szName, CRIO_SIZE_NAME, "song%02d.mp3", i);
    cRio->m_cDirBlock.m_acDirEntry[i].m_lSize = i;
  }
  store();

  EXPECT_EQ(1, WUBO_list_rio());
  EXPECT_EQ(75, n_files);  // as the header says; the rows stop at 60
  EXPECT_EQ(DEV_ROWS, dev_rows());
  EXPECT_STREQ("song00.mp3", name[0]);
  EXPECT_STREQ("song59.mp3", name[59]);
  EXPECT_EQ(59u, size[59]);
}

TEST_F(ListRioTest, NameFieldWithoutTerminatorIsListedWithItsHundredBytes) {
  cRio->Initialize();
  cRio->m_cDirBlock.m_cDirHeader.m_usCountEntry = 2;
  memset(cRio->m_cDirBlock.m_acDirEntry[0].m_szName, 'A', CRIO_SIZE_NAME);
  // Bytes right behind the field (the next entry) must not leak into the name.
  memset(&cRio->m_cDirBlock.m_acDirEntry[1], 'B', sizeof(CDirEntry));
  store();
  // With the rows full of 'x', a copy that forgot the terminator would show up as extra characters
  // after the hundredth.
  memset(name, 'x', sizeof name);

  EXPECT_EQ(1, WUBO_list_rio());
  EXPECT_EQ(std::string(100, 'A'), name[0]);
  EXPECT_EQ(std::string(100, 'B'), name[1]);
}

// The header figures are still copied when the call fails: 2 used blocks give 64 and 5 remaining
// give 160. Only the rows are held back, which the "before" marker in row 0 shows.
TEST_F(ListRioTest, ZeroAvailableBlocksIsNotARio) {
  cRio->Initialize();
  CDirHeader &h = cRio->m_cDirBlock.m_cDirHeader;
  h.m_usCount32KBlockAvailable = 0;
  h.m_usCountEntry = 1;
  h.m_usCount32KBlockUsed = 2;
  h.m_usCount32KBlockRemaining = 5;
  strcpy(cRio->m_cDirBlock.m_acDirEntry[0].m_szName, "ghost.mp3");
  store();
  strcpy(name[0], "before");

  EXPECT_EQ(0, WUBO_list_rio());
  EXPECT_STREQ("Cannot find Rio.", last_error);
  EXPECT_EQ(1, n_files);
  EXPECT_EQ(0, total);
  EXPECT_EQ(64, used);
  EXPECT_EQ(160, remaining);
  EXPECT_STREQ("before", name[0]);
}

TEST_F(ListRioTest, FailedReadLeavesTheListAlone) {
  // A first successful list proves the link works, so the failure below can come only from
  // unplugging the player.
  ASSERT_EQ(1, WUBO_list_rio());
  player_.faults.unplugged = true;
  n_files = 7;
  total = 123;
  strcpy(name[0], "kept");

  EXPECT_EQ(0, WUBO_list_rio());
  EXPECT_NE(0, last_error[0]);
  // The reason must differ from the zero-blocks one, because here the directory was never read.
  // That is also why the globals keep their markers, unlike in the test above.
  EXPECT_STRNE("Cannot find Rio.", last_error);
  EXPECT_EQ(7, n_files);
  EXPECT_EQ(123, total);
  EXPECT_STREQ("kept", name[0]);
}

// A file through the façade: upload, list, download, delete, initialise.
class FileSessionTest : public ListRioTest {
 protected:
  // The base SetUp() has to run first, as it attaches the player and sets the port that the list
  // call uses.
  void SetUp() override {
    ListRioTest::SetUp();
    ASSERT_EQ(1, WUBO_list_rio());  // the link holds the player's directory, as after detection
  }
  TempDrive drive_;
};

TEST_F(FileSessionTest, UploadDownloadDeleteRoundTrip) {
  // 70000 bytes do not fit in two blocks (65536), so the song takes three, or 96 KB.
  const std::vector<uint8_t> song = content(70000, 3);
  drive_.put("song.mp3", song);
  char file[] = "song.mp3";

  ASSERT_EQ(1, WUBO_put_file(file)) << last_error;
  ASSERT_EQ(1, WUBO_list_rio());
  EXPECT_EQ(1, n_files);
  EXPECT_STREQ("song.mp3", name[0]);
  EXPECT_EQ(70000u, size[0]);
  EXPECT_EQ(3u, size_align[0]);
  const int after_upload = remaining;
  // An upper bound rather than an exact value: the upload may take more than the song's own 96 KB.
  // The delete below is expected to give back exactly 96.
  EXPECT_LE(after_upload, 32768 - 96);

  // The host copy goes first, so the bytes compared afterwards can come only from the download.
  std::filesystem::remove(drive_.host("song.mp3"));
  ASSERT_EQ(1, WUBO_get_file(file)) << last_error;
  EXPECT_EQ(song, drive_.get("song.mp3"));

  ASSERT_EQ(1, WUBO_delete_file(file, 1)) << last_error;
  ASSERT_EQ(1, WUBO_list_rio());
  EXPECT_EQ(0, n_files);
  EXPECT_EQ(after_upload + 96, remaining);
}

// The second argument decides how far a delete reaches: with 0 the entry leaves cRio's directory
// but the player's stays, and the next list reads it back.
TEST_F(FileSessionTest, DeleteWithoutRefreshChangesOnlyTheLinkCopy) {
  drive_.put("a.mp3", "some bytes");
  char file[] = "a.mp3";
  ASSERT_EQ(1, WUBO_put_file(file)) << last_error;
  ASSERT_EQ(1, WUBO_delete_file(file, 0));
  EXPECT_EQ(0, cRio->m_cDirBlock.m_cDirHeader.m_usCountEntry);
  ASSERT_EQ(1, WUBO_list_rio());
  EXPECT_EQ(1, n_files);  // the player still holds it
}

TEST_F(FileSessionTest, ReloadAndStoreMoveOnlyTheLinkCopy) {
  drive_.put("a.mp3", "some bytes");
  char file[] = "a.mp3";
  ASSERT_EQ(1, WUBO_put_file(file)) << last_error;
  ASSERT_EQ(1, WUBO_delete_file(file, 0));
  EXPECT_EQ(0, WUBO_on_rio(file));
  ASSERT_EQ(1, WUBO_reload_dir()) << last_error;
  EXPECT_EQ(1, WUBO_on_rio(file));  // the player still holds it
  EXPECT_EQ(0, n_files);            // and the device list was not refreshed

  // The same delete followed by a store does reach the player, so the reload no longer brings the
  // entry back.
  ASSERT_EQ(1, WUBO_delete_file(file, 0));
  ASSERT_EQ(1, WUBO_store_dir()) << last_error;
  ASSERT_EQ(1, WUBO_reload_dir()) << last_error;
  EXPECT_EQ(0, WUBO_on_rio(file));

  iobus_detach_all();
  // last_error is emptied before each failing call, so text found afterwards was written by that
  // call.
  last_error[0] = 0;
  EXPECT_EQ(0, WUBO_store_dir());
  EXPECT_NE(0, last_error[0]);
  last_error[0] = 0;
  EXPECT_EQ(0, WUBO_reload_dir());
  EXPECT_NE(0, last_error[0]);
}

TEST_F(FileSessionTest, FailuresReportZeroWithAReason) {
  char missing[] = "missing.mp3";
  ASSERT_EQ(1, WUBO_list_rio());
  // The count is taken after the list call, so only the failed upload could change it.
  long programs = player_.programs();
  EXPECT_EQ(0, WUBO_put_file(missing));
  EXPECT_EQ(programs, player_.programs());  // nothing stored after a failed upload
  last_error[0] = 0;
  EXPECT_EQ(0, WUBO_delete_file(missing, 1));
  EXPECT_NE(0, last_error[0]);
  last_error[0] = 0;
  EXPECT_EQ(0, WUBO_get_file(missing));
  EXPECT_NE(0, last_error[0]);
}

TEST_F(FileSessionTest, ResetLeavesAnEmptyPlayer) {
  // The file occupies two blocks before the reset, so the zero and full figures below are the work
  // of the reset.
  drive_.put("a.mp3", std::string(40000, 'a'));
  char file[] = "a.mp3";
  ASSERT_EQ(1, WUBO_put_file(file)) << last_error;
  ASSERT_EQ(1, WUBO_reset_rio());
  ASSERT_EQ(1, WUBO_list_rio());
  EXPECT_EQ(0, n_files);
  EXPECT_EQ(32768, total);
  EXPECT_EQ(0, used);
  EXPECT_EQ(32768, remaining);
}

// The port logs accesses, and an empty log means that choosing a base only computes the three
// addresses: data at the base, status at +1, control at +2.
TEST_F(SessionTest, OpenPortSetsTheRegistersWithoutTouchingThem) {
  RecordingPort port(0x3BC);
  iobus_attach(0x3BC, 3, &port);
  WUBO_open_port(0x3BC);
  EXPECT_EQ(0x3BC, cRio->m_iPortBase);
  EXPECT_EQ(0x3BC, cRio->m_iPortData);
  EXPECT_EQ(0x3BD, cRio->m_iPortStatus);
  EXPECT_EQ(0x3BE, cRio->m_iPortControl);
  EXPECT_TRUE(port.log.empty());
}

// Each row first enters mode_before, so the expected values do not depend on the row above. Modes
// 0 and 2 must leave whatever that first call set.
TEST_F(SessionTest, ChangeLinkModeSetsTheTableValues) {
  struct Case {
    int mode_before;
    char mode;
    int delay1, delay2, link;
  } cases[] = {
      {-1, 1, 0, 0, 1},       {1, -1, 20000, 20, -1},
      {-1, 0, 20000, 20, -1},  // other values change nothing
      {1, 0, 0, 0, 1},        {1, 2, 0, 0, 1},
  };
  for (const Case &c : cases) {
    change_link_mode(static_cast<char>(c.mode_before));
    change_link_mode(c.mode);
    EXPECT_EQ(c.delay1, IODELAY_1) << int(c.mode);
    EXPECT_EQ(c.delay2, IODELAY_2) << int(c.mode);
    EXPECT_EQ(c.link, link_mode) << int(c.mode);
  }
}

TEST_F(SessionTest, F6TwiceSwitchesToUhsAndBack) {
  // The message box waits for a key, so Enter is queued before the call. Page 1 is selected so
  // that finding page 0 later proves the switch.
  headless::key(13);
  bios_set_display_page(1);

  F_reverse_link_mode();
  EXPECT_EQ(0, bios_display_page());
  EXPECT_EQ(1, link_mode);
  EXPECT_EQ(0, IODELAY_1);
  EXPECT_EQ(0, IODELAY_2);
  std::string uhs = box_text();
  EXPECT_NE(std::string::npos, uhs.find("Link mode changed to UHS mode.")) << uhs;
  EXPECT_NE(std::string::npos, uhs.find("In this mode, Rio MUST BE POWERED ON !!!")) << uhs;
  EXPECT_NE(std::string::npos, uhs.find("check data's integrity after transfert.")) << uhs;

  // The link mode survives this reset, so the second call toggles back from UHS, while box_text()
  // sees only the new message.
  reset_headless();
  headless::key(13);
  F_reverse_link_mode();
  EXPECT_EQ(-1, link_mode);
  EXPECT_EQ(20000, IODELAY_1);
  EXPECT_EQ(20, IODELAY_2);
  std::string normal = box_text();
  EXPECT_NE(std::string::npos, normal.find("Link mode changed to normal mode.")) << normal;
  EXPECT_NE(std::string::npos, normal.find("problems whith UHS mode.")) << normal;
  EXPECT_EQ(0, headless::pending());
}

}  // namespace
