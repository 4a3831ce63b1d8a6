// The names left for the shell completions: written after a sound read and
// after each store, never after a read that failed its checksums, named by
// the player, and never read back by the program.
#include "devicelink/names_cache.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "session/devlist.h"
#include "session/session.h"
#include "session/session_testutil.h"

namespace {

class NamesCacheTest : public SessionWithPlayerTest {
 protected:
  void SetUp() override {
    SessionWithPlayerTest::SetUp();
    change_link_mode(1);
    names_cache_enable("/players/one.img");
    ASSERT_EQ(1, WUBO_list_rio()) << last_error;
  }
  void TearDown() override { names_cache_disable(); }

  std::string path() const {
    char file[32];
    names_cache_file(*cRio, file, sizeof file);
    return drive_.host("cache/zuna/") + file;
  }
  std::string cached() const {
    std::ifstream f(path());
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Uploads host file `host` (UTF-8), named `dos` (CP437) on the PC drive.
  void put(const char *host, size_t bytes, const char *dos = nullptr) {
    drive_.put(host, std::string(bytes, 'x'));
    char p[64];
    snprintf(p, sizeof p, "c:/%s", dos ? dos : host);
    ASSERT_EQ(1, WUBO_put_file(p)) << last_error;
  }

  TempDrive drive_;
  ScopedCacheHome cache_{drive_.host("cache")};
};

TEST_F(NamesCacheTest, ASoundReadAndEachStoreLeaveThePlayersNames) {
  EXPECT_EQ("zuna player names 1\n/players/one.img\n", cached());
  put("intro.mp3", 5000);
  put("caf\xC3\xA9.mp3", 100, "caf\x82.mp3");  // CP437 on the player, UTF-8 in the file
  EXPECT_EQ("zuna player names 1\n/players/one.img\nintro.mp3\ncaf\xC3\xA9.mp3\n", cached());
  char n[] = "intro.mp3";
  ASSERT_EQ(1, WUBO_delete_file(n, 1));
  EXPECT_EQ("zuna player names 1\n/players/one.img\ncaf\xC3\xA9.mp3\n", cached());
  EXPECT_FALSE(drive_.exists("cache/zuna/" + path().substr(path().rfind('/') + 1) + ".new"));
}

TEST_F(NamesCacheTest, AReadThatFailsItsChecksumsLeavesTheFileAsItWas) {
  put("intro.mp3", 5000);
  const std::string before = cached();
  player_.faults.corrupt_dir = true;
  // No to looking for the files again: the load fails.
  set_question_hook([](Question, const char *) { return 0; });
  EXPECT_EQ(0, WUBO_list_rio());
  set_question_hook(nullptr);
  EXPECT_EQ(before, cached());
}

// The program's own reads never take the names from the file: a file that
// says otherwise changes nothing the player's directory shows.
TEST_F(NamesCacheTest, TheProgramNeverReadsTheFile) {
  put("intro.mp3", 5000);
  {
    std::ofstream f(path());
    f << "zuna player names 1\n/players/one.img\nforged.mp3\n";
  }
  ASSERT_EQ(1, WUBO_list_rio()) << last_error;
  ASSERT_EQ(1, n_files);
  EXPECT_STREQ("intro.mp3", name[0]);
  EXPECT_EQ("zuna player names 1\n/players/one.img\nintro.mp3\n", cached());
}

// Named by the player: by its port without an image, so that two players
// never share a file.
TEST_F(NamesCacheTest, EachPlayerHasAFileOfItsOwn) {
  char a[32], b[32];
  names_cache_file(*cRio, a, sizeof a);
  names_cache_enable(nullptr);
  ASSERT_EQ(1, WUBO_list_rio()) << last_error;
  names_cache_file(*cRio, b, sizeof b);
  EXPECT_STRNE(a, b);
  std::ifstream f(drive_.host("cache/zuna/") + b);
  std::string magic, who;
  std::getline(f, magic);
  std::getline(f, who);
  EXPECT_EQ("LPT port 0x378", who);
}

}  // namespace
