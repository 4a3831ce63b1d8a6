// The directory kept on the PC: written before each store, dropped after it
// has read back whole, offered when the player's directory is damaged and
// the copy still agrees with the player.
#include "devicelink/kept.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "emulator/player.h"
#include "session/devlist.h"
#include "session/session.h"
#include "session/session_testutil.h"
#include "ui/msgbox.h"

namespace {

std::vector<std::string> g_questions;
std::vector<std::string> g_boxes;
void record_box(const char *m) {
  g_boxes.push_back(m);
}

// The state directory made unwritable: by its mode, or for root, whom the
// mode does not stop, by the immutable attribute. False when neither holds.
bool write_protect(const std::string &dir) {
  chmod(dir.c_str(), 0500);
  const std::string probe = dir + "/probe";
  for (int round = 0; round < 2; round++) {
    int fd = open(probe.c_str(), O_CREAT | O_WRONLY, 0600);
    if (fd < 0) return true;
    close(fd);
    unlink(probe.c_str());
    if (round == 0 && system(("chattr +i '" + dir + "' 2>/dev/null").c_str()) != 0) return false;
  }
  return false;
}
void unprotect(const std::string &dir) {
  if (!std::filesystem::exists(dir)) return;
  (void)!system(("chattr -i '" + dir + "' 2>/dev/null").c_str());
  chmod(dir.c_str(), 0700);
}
std::vector<Question> g_which;
int g_answer = 0;
int record_question(Question which, const char *q) {
  g_which.push_back(which);
  g_questions.push_back(q);
  return g_answer;
}

class KeptTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    kept_enable("/players/one.img");
    g_questions.clear();
    g_which.clear();
    g_boxes.clear();
    g_answer = 0;
    set_question_hook(record_question);
    power_up();
    WUBO_open_port(0x378);
    drive_.put("SONG.MP3", content(40000, 5));
  }
  void TearDown() override {
    unprotect(drive_.host("state/zuna"));
    set_box_sink(nullptr);
    set_question_hook(nullptr);
    kept_disable();
  }

  // A player powered up from the image file.
  void power_up() {
    player_ = std::make_unique<EmulatedPlayer>(0x378);
    char why[160];
    ASSERT_EQ(1, player_->open_image(drive_.host("player.img").c_str(), why, sizeof why)) << why;
    DetachedBus::only(0x378, player_.get());
  }

  // The player with SONG.MP3 stored, then a store of its directory cut while
  // block 0 is rewritten, and the player powered up again: the copy of that
  // store is kept, block 0 damaged.
  void cut_a_store() {
    ASSERT_EQ(1, WUBO_list_rio()) << last_error;
    char song[] = "c:/SONG.MP3";
    ASSERT_EQ(1, WUBO_put_file(song)) << last_error;
    player_->faults.cut = player_->erases() + player_->programs() + 30;
    char name[] = "SONG.MP3";
    ASSERT_EQ(0, WUBO_delete_file(name, 1));
    power_up();
  }

  TempDrive drive_;
  ScopedStateHome state_{drive_.host("state")};
  std::unique_ptr<EmulatedPlayer> player_;
};

TEST_F(KeptTest, AStoreKeepsItsBlockUntilItIsOnThePlayer) {
  ASSERT_EQ(1, WUBO_list_rio());
  EXPECT_FALSE(drive_.exists("state/zuna"));  // a load writes nothing
  char song[] = "c:/SONG.MP3";
  ASSERT_EQ(1, WUBO_put_file(song)) << last_error;
  // Written and removed again: the directory is there, the copy is not.
  EXPECT_TRUE(drive_.exists("state/zuna"));
  EXPECT_EQ(0, kept_find(*cRio, nullptr));
  // A store that fails (the cable out) leaves its copy, the very block it
  // tried to store.
  player_->faults.unplugged = true;
  char name[] = "SONG.MP3";
  ASSERT_EQ(0, WUBO_delete_file(name, 1));
  // While the player does not answer, no copy can be checked against it.
  char refused[256];
  EXPECT_EQ(0, kept_find(*cRio, nullptr, refused, sizeof refused));
  EXPECT_STREQ("too many retries for rx block", refused);
  player_->faults.unplugged = false;
  static CDirBlock kept;
  ASSERT_EQ(1, kept_find(*cRio, &kept));
  EXPECT_EQ(0, memcmp(&kept, &cRio->m_cDirBlock, sizeof kept));
  // Another player's copy is another file.
  kept_enable("/players/two.img");
  EXPECT_EQ(0, kept_find(*cRio, nullptr));
  kept_enable("/players/one.img");
  // A sound load leaves it (the player on the port may be another one) and
  // offers nothing; the next store that reads back whole drops it.
  ASSERT_EQ(1, WUBO_list_rio());
  EXPECT_EQ(1, n_files);
  EXPECT_EQ(1, kept_find(*cRio, nullptr));
  EXPECT_TRUE(g_questions.empty());
  ASSERT_EQ(1, WUBO_delete_file(name, 1)) << last_error;
  EXPECT_EQ(0, kept_find(*cRio, nullptr));
}

// An upload that fails before its store (a file that cannot be read, the
// power cut part-way) leaves the directory as it was and no copy behind.
TEST_F(KeptTest, AnUploadThatFailsLeavesNoCopy) {
  ASSERT_EQ(1, WUBO_list_rio());
  drive_.put("BIG.MP3", content(200000, 7));
  const struct {
    const char *what;
    const char *file;
    bool cut;
  } cases[] = {{"cannot be read", "c:/NONE.MP3", false}, {"power cut", "c:/BIG.MP3", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.cut) player_->faults.cut = player_->erases() + player_->programs() + 3;
    std::string file = c.file;
    EXPECT_EQ(0, WUBO_put_file(file.data()));
    if (c.cut) power_up();
    EXPECT_EQ(0, kept_find(*cRio, nullptr));
    ASSERT_EQ(1, WUBO_list_rio()) << last_error;
    EXPECT_EQ(0, n_files);
    EXPECT_TRUE(g_questions.empty());
  }
}

// Block 0 worn out: it keeps nothing programmed into it. Every kind of store
// fails, says why, and keeps its copy, from which the directory comes back
// once block 0 holds again.
TEST_F(KeptTest, AStoreThatDoesNotReadBackFailsAndKeepsItsCopy) {
  char song[] = "c:/SONG.MP3";
  char name[] = "SONG.MP3";
  const struct {
    const char *what;
    int files_after;  // on the player once the copy is restored
    char (*store)(char *);
  } cases[] = {
      {"delete", 1, [](char *n) { return WUBO_delete_file(n, 1); }},
      {"order", 2,
       [](char *) {
         const int order[] = {1, 0};
         return WUBO_order_files(order, 2);
       }},
      {"initialise", 0, [](char *) { return WUBO_reset_rio(); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    player_->faults.weak = -1;
    ASSERT_EQ(1, WUBO_reset_rio()) << last_error;
    ASSERT_EQ(1, WUBO_put_file(song)) << last_error;
    drive_.put("TWO.MP3", content(5000, 6));
    char two[] = "c:/TWO.MP3";
    ASSERT_EQ(1, WUBO_put_file(two)) << last_error;
    player_->faults.weak = 0;
    EXPECT_EQ(0, c.store(name));
    EXPECT_STREQ("too many retries for tx block: it does not read back as written", last_error);
    static CDirBlock kept;
    ASSERT_EQ(1, kept_find(*cRio, &kept));
    EXPECT_EQ(0, memcmp(&kept, &cRio->m_cDirBlock, sizeof kept));
    player_->faults.weak = -1;
    g_answer = 1;
    g_questions.clear();
    ASSERT_EQ(1, WUBO_list_rio()) << last_error;
    EXPECT_EQ(1u, g_questions.size());
    EXPECT_EQ(c.files_after, n_files);
    EXPECT_EQ(0, kept_find(*cRio, nullptr));
    g_answer = 0;
  }
}

// A state directory that cannot be written keeps an old copy: it is said at
// once, and nothing is stored while no fresh copy can be kept, so that the
// old one never comes back over later stores. Once it can be written again,
// a later cut store brings back its own directory, whether the cut leaves
// block 0 erased or with the newer header whole.
TEST_F(KeptTest, AStaleCopyIsNeverRestoredOverLaterStores) {
  set_box_sink(record_box);
  const std::string state = drive_.host("state/zuna");
  const struct {
    const char *what;
    long into_store;  // erases and programs of the last store before its cut
  } cases[] = {{"cut while block 0 is erased", 2}, {"cut with the new header written", 40}};
  int32_t now = 1000000000;
  auto put = [&](const char *n, size_t bytes, int seed) {
    clock_.set_wall(now += 10);
    drive_.put(n, content(bytes, seed));
    std::string p = std::string("c:/") + n;
    return WUBO_put_file(p.data());
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    unprotect(state);
    std::filesystem::remove_all(state);
    player_->faults.cut = -1;
    power_up();
    ASSERT_EQ(1, WUBO_reset_rio()) << last_error;
    ASSERT_EQ(1, put("A.MP3", 3 * 32768 - 10, 1)) << last_error;
    ASSERT_EQ(1, put("B.MP3", 2 * 32768 - 10, 2)) << last_error;
    ASSERT_EQ(1, put("C.MP3", 4 * 32768 - 10, 3)) << last_error;
    // A delete cut while block 0 is rewritten: its copy is kept.
    clock_.set_wall(now += 10);
    player_->faults.cut = player_->erases() + player_->programs() + 30;
    char b[] = "B.MP3";
    ASSERT_EQ(0, WUBO_delete_file(b, 1));
    power_up();
    if (!write_protect(state)) GTEST_SKIP() << "the state directory cannot be made read-only";
    // Restored; the copy stays, and the user hears so at once.
    clock_.set_wall(now += 10);
    g_answer = 1;
    g_questions.clear();
    g_boxes.clear();
    ASSERT_EQ(1, WUBO_list_rio()) << last_error;
    ASSERT_EQ(1u, g_questions.size());
    EXPECT_EQ(2, n_files);
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ(0u, g_boxes[0].find("cannot remove " + state + "/directory-")) << g_boxes[0];
    EXPECT_NE(std::string::npos, g_boxes[0].find(": remove it by hand")) << g_boxes[0];
    // No delete and no upload while no fresh copy can be written; the player
    // and the directory in memory stay as they are.
    const long writes = player_->erases() + player_->programs();
    char a[] = "A.MP3";
    EXPECT_EQ(0, WUBO_delete_file(a, 1));
    EXPECT_EQ(CRIO_ERROR_NOCOPY, cRio->m_iIDError);
    EXPECT_EQ(0, put("D.MP3", 5 * 32768 - 10, 4));
    EXPECT_EQ(CRIO_ERROR_NOCOPY, cRio->m_iIDError);
    EXPECT_EQ(writes, player_->erases() + player_->programs());
    EXPECT_EQ(2, cRio->m_cDirBlock.m_cDirHeader.m_usCountEntry);
    // Writable again: the stores go, each with its own copy.
    unprotect(state);
    clock_.set_wall(now += 10);
    ASSERT_EQ(1, WUBO_delete_file(a, 1)) << last_error;
    ASSERT_EQ(1, put("D.MP3", 5 * 32768 - 10, 4)) << last_error;
    ASSERT_EQ(1, put("E.MP3", 32768 - 10, 5)) << last_error;
    // Cut again: what comes back is the directory that store was making.
    clock_.set_wall(now += 10);
    player_->faults.cut = player_->erases() + player_->programs() + c.into_store;
    char cc[] = "C.MP3";
    ASSERT_EQ(0, WUBO_delete_file(cc, 1));
    power_up();
    g_answer = 1;
    g_questions.clear();
    ASSERT_EQ(1, WUBO_list_rio()) << last_error;
    ASSERT_EQ(1u, g_questions.size());
    EXPECT_EQ(0u, g_questions[0].find("Rio directory was not stored completely")) << g_questions[0];
    ASSERT_EQ(2, n_files);
    EXPECT_STREQ("D.MP3", name[0]);
    EXPECT_STREQ("E.MP3", name[1]);
  }
}

// The copy belongs to the player it was made for, not to the port or the
// image's name: another player there neither drops it nor is offered it.
TEST_F(KeptTest, AnotherPlayerOnThePortNeitherDropsNorGetsTheCopy) {
  set_box_sink(record_box);
  clock_.set_wall(1000000000);
  cut_a_store();
  // A second player, stored later, powered up under the same name.
  std::filesystem::rename(drive_.host("player.img"), drive_.host("one.img"));
  power_up();
  clock_.set_wall(1000000100);
  kept_disable();  // its own stores keep no copy, as on another PC
  ASSERT_EQ(1, WUBO_reset_rio()) << last_error;
  drive_.put("OTHER.MP3", content(3 * 32768, 9));
  char other[] = "c:/OTHER.MP3";
  ASSERT_EQ(1, WUBO_put_file(other)) << last_error;
  kept_enable("/players/one.img");
  ASSERT_EQ(1, WUBO_list_rio()) << last_error;
  EXPECT_EQ(1, n_files);
  // Damaged, it is not offered the first player's copy.
  player_->faults.corrupt_dir = true;
  g_answer = 0;
  EXPECT_EQ(0, WUBO_list_rio());
  for (const std::string &q : g_questions)
    EXPECT_EQ(std::string::npos, q.find("not stored completely")) << q;
  ASSERT_EQ(1u, g_boxes.size());
  EXPECT_EQ(
      "a copy of the Rio directory is kept on this PC, but the player holds a directory stored "
      "after it: not offered",
      g_boxes[0]);
  // The first player back: its copy is there for it.
  std::filesystem::rename(drive_.host("player.img"), drive_.host("two.img"));
  std::filesystem::rename(drive_.host("one.img"), drive_.host("player.img"));
  power_up();
  g_answer = 1;
  g_questions.clear();
  ASSERT_EQ(1, WUBO_list_rio()) << last_error;
  ASSERT_EQ(1u, g_questions.size());
  EXPECT_EQ(0u, g_questions[0].find("Rio directory was not stored completely"));
  EXPECT_EQ(0, n_files);
}

TEST_F(KeptTest, ADamagedDirectoryIsRestoredFromTheKeptCopyOnYes) {
  cut_a_store();
  static CDirBlock kept;
  ASSERT_EQ(1, kept_find(*cRio, &kept));
  g_answer = 1;
  ASSERT_EQ(1, WUBO_list_rio()) << last_error;
  char when[40];
  time_t t = kept_time(kept);
  strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", localtime(&t));
  ASSERT_EQ(1u, g_questions.size());
  EXPECT_EQ(QUESTION_RESTORE_KEPT, g_which[0]);
  EXPECT_EQ(std::string("Rio directory was not stored completely on ") + when +
                ". A copy is kept on this PC. Restore it ?",
            g_questions[0]);
  // The store that was cut deleted the song: that is what is on the player now.
  EXPECT_EQ(0, n_files);
  EXPECT_EQ(0, kept_find(*cRio, nullptr));
  // And it is on the player's flash, for any later load.
  g_questions.clear();
  ASSERT_EQ(1, WUBO_list_rio());
  EXPECT_TRUE(g_questions.empty());
}

TEST_F(KeptTest, NoLeavesThePlayerAsItIsAndTheCopyKept) {
  cut_a_store();
  g_answer = 0;
  EXPECT_EQ(0, WUBO_list_rio());
  EXPECT_STREQ("invalid directory checksum, initialization recommended", last_error);
  EXPECT_EQ(1u, g_questions.size());
  EXPECT_EQ(1, kept_find(*cRio, nullptr));
}

// While no copy can be kept (here a file stands where the state folder
// goes), every kind of store is refused before anything is written, with the
// reason; the directory in memory is the player's again.
TEST_F(KeptTest, NothingIsStoredWhileNoCopyCanBeKept) {
  char song[] = "c:/SONG.MP3";
  ASSERT_EQ(1, WUBO_list_rio());
  ASSERT_EQ(1, WUBO_put_file(song)) << last_error;
  drive_.put("TWO.MP3", content(5000, 6));
  char two[] = "c:/TWO.MP3";
  ASSERT_EQ(1, WUBO_put_file(two)) << last_error;
  std::filesystem::remove_all(drive_.host("state"));
  drive_.put("state", "not a directory");
  const struct {
    const char *what;
    char (*store)();
  } cases[] = {
      {"upload",
       [] {
         char three[] = "c:/SONG.MP3";
         return WUBO_put_file(three, 1);
       }},
      {"delete",
       [] {
         char n[] = "SONG.MP3";
         return WUBO_delete_file(n, 1);
       }},
      {"order",
       [] {
         const int order[] = {1, 0};
         return WUBO_order_files(order, 2);
       }},
      {"initialise", [] { return WUBO_reset_rio(); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const long writes = player_->erases() + player_->programs();
    EXPECT_EQ(0, c.store());
    EXPECT_EQ(CRIO_ERROR_NOCOPY, cRio->m_iIDError);
    const std::string said = last_error;
    EXPECT_EQ(0u, said.find("nothing stored: no copy of the Rio directory can be kept (")) << said;
    EXPECT_NE(std::string::npos, said.find("/state/zuna: Not a directory)")) << said;
    EXPECT_EQ(writes, player_->erases() + player_->programs());
    EXPECT_EQ(2, cRio->m_cDirBlock.m_cDirHeader.m_usCountEntry);
    EXPECT_STREQ("SONG.MP3", cRio->m_cDirBlock.m_acDirEntry[0].m_szName);
  }
  // A folder to keep copies in again: the stores go.
  std::filesystem::remove(drive_.host("state"));
  char n[] = "SONG.MP3";
  EXPECT_EQ(1, WUBO_delete_file(n, 1)) << last_error;
  ASSERT_EQ(1, WUBO_list_rio());
  EXPECT_EQ(1, n_files);
}

TEST_F(KeptTest, ACopyThatIsNotSoundIsNotOffered) {
  cut_a_store();
  std::string file;
  for (const auto &e : std::filesystem::directory_iterator(drive_.host("state/zuna")))
    file = e.path();
  ASSERT_FALSE(file.empty());
  std::vector<uint8_t> bytes = file_bytes(file);
  bytes[bytes.size() - 100] ^= 0x01;  // the chain table, under the checksum
  drive_.put("state/zuna/" + std::filesystem::path(file).filename().string(), bytes);
  EXPECT_EQ(0, kept_find(*cRio, nullptr));
  EXPECT_EQ(0, WUBO_list_rio());
  // Only the salvage is offered, and refused.
  ASSERT_EQ(1u, g_questions.size());
  EXPECT_EQ(0u, g_questions[0].find(
                    "Rio directory is damaged. Look for the files the player still holds ?"));
  EXPECT_STREQ("invalid directory checksum, initialization recommended", last_error);
}

TEST_F(KeptTest, WithNoCopyKeptTheFilesAreLookedForAndStoredOnTwoYeses) {
  cut_a_store();
  kept_disable();  // as if the copy had been lost with its PC
  // In normal mode the question says how long it takes.
  g_answer = 0;
  EXPECT_EQ(0, WUBO_list_rio());
  ASSERT_EQ(1u, g_questions.size());
  EXPECT_EQ(
      "Rio directory is damaged. Look for the files the player still holds ?\n"
      "A full player takes about 1023 block reads: about 2.5 minutes in UHS mode, much "
      "longer in this normal mode.",
      g_questions[0]);
  EXPECT_STREQ("invalid directory checksum, initialization recommended", last_error);

  change_link_mode(1);
  g_questions.clear();
  g_which.clear();
  g_answer = 1;
  ASSERT_EQ(1, WUBO_list_rio()) << last_error;
  ASSERT_EQ(2u, g_questions.size());
  EXPECT_EQ((std::vector<Question>{QUESTION_LOOK_FOR_FILES, QUESTION_STORE_FOUND}), g_which);
  EXPECT_EQ("Rio directory is damaged. Look for the files the player still holds ?",
            g_questions[0]);
  EXPECT_EQ(
      "1 file(s) found on Rio; 0 block(s) could not be placed in a file.\n"
      "Store a new directory naming it RECOVERED-01.mp3 ?",
      g_questions[1]);
  EXPECT_EQ(1, n_files);
  EXPECT_STREQ("RECOVERED-01.mp3", name[0]);
  EXPECT_EQ(2u * 32768, size[0]);
  std::vector<uint8_t> want = content(40000, 5);
  want.resize(2 * 32768, 0);
  char rec[] = "RECOVERED-01.mp3";
  ASSERT_EQ(1, WUBO_get_file(rec)) << last_error;
  EXPECT_EQ(want, drive_.get("RECOVERED-01.mp3"));
}

}  // namespace
