// The image file behind the emulated player: creation, reopening, refusals,
// and what a cut leaves in it.
#include "emulator/image.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "emulator/player_testutil.h"

namespace {

class ImageTest : public PlayerTest {
 protected:
  // The player lets go of its image before the directory goes.
  void TearDown() override {
    iobus_detach_all();
    player.reset();
  }

  long file_size(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
  }
  TempDir tmp;
  const std::string dir = tmp.root(), path = tmp.host("player.img");
  char why[512] = "";
};

TEST_F(ImageTest, MissingImageIsCreatedFormatted) {
  ASSERT_EQ(1, player->open_image(path.c_str(), why, sizeof why)) << why;
  EXPECT_EQ(34603008L, file_size(path));
  EmulatedPlayer fresh(0x278);
  FILE *f = fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, f);
  std::vector<uint8_t> buf(PB);
  for (uint32_t p = 0; p < EmulatedPlayer::PAGES; p++) {
    ASSERT_EQ(PB, fread(buf.data(), 1, PB, f));
    ASSERT_EQ(0, memcmp(buf.data(), fresh.page(p), PB)) << "page " << p;
  }
  fclose(f);
  std::string cmd = "test $(ls -A '" + dir + "' | wc -l) -eq 1";
  EXPECT_EQ(0, system(cmd.c_str())) << "no temporary file left behind";
}

TEST_F(ImageTest, ImageSurvivesReopen) {
  std::vector<uint8_t> w = pattern(4);
  ASSERT_EQ(1, player->open_image(path.c_str(), why, sizeof why)) << why;
  d.intro();
  d.erase(30000);
  d.program(30000, w.data());
  iobus_detach_all();
  player.reset();

  EmulatedPlayer again(BASE);
  ASSERT_EQ(1, again.open_image(path.c_str(), why, sizeof why)) << why;
  EXPECT_EQ(0, memcmp(w.data(), again.page(30000), PB));
  EXPECT_EQ(1024u, get16(again.page(0) + 2));
  EXPECT_EQ(1, again.program_count(30000));
  EXPECT_EQ(1, again.program_count(0));
  EXPECT_EQ(0, again.program_count(30001));
}

TEST_F(ImageTest, UnusableImagesAreRefusedAndLeftAlone) {
  std::string small = dir + "/small.img";
  FILE *f = fopen(small.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  fputs("not an image", f);
  fclose(f);
  struct Case {
    std::string path;
    const char *reason;
  } cases[] = {
      {small, "has 12 bytes, not 34603008"},
      {dir, "is not a regular file"},
      {dir + "/no/such/dir/p.img", "No such file or directory"},
  };
  for (const Case &c : cases) {
    why[0] = '\0';
    EXPECT_EQ(0, player->open_image(c.path.c_str(), why, sizeof why)) << c.path;
    EXPECT_NE(nullptr, strstr(why, c.reason)) << why;
  }
  EXPECT_EQ(12L, file_size(small));
  // The player goes on with the flash it had.
  EXPECT_EQ(1024u, get16(player->page(0) + 2));
}

TEST_F(ImageTest, ANewImageThatDoesNotFitIsRefusedAndLeavesNothing) {
  // A file system of 1 MB: a small tmpfs, which only root can mount.
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  std::string small = dir + "/small";
  ASSERT_EQ(0, mkdir(small.c_str(), 0700));
  ASSERT_EQ(0, mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m")) << strerror(errno);
  std::string img = small + "/p.img";
  int ok = player->open_image(img.c_str(), why, sizeof why);
  std::string left = "test -z \"$(ls -A '" + small + "')\"";
  int empty = system(left.c_str());
  umount(small.c_str());
  EXPECT_EQ(0, ok);
  EXPECT_EQ("cannot create image '" + img + "': No space left on device", std::string(why));
  EXPECT_EQ(0, empty) << "the temporary file is removed";
}

TEST_F(ImageTest, AnImageInUseIsRefused) {
  ASSERT_EQ(1, player->open_image(path.c_str(), why, sizeof why)) << why;
  EmulatedPlayer other(0x278);
  EXPECT_EQ(0, other.open_image(path.c_str(), why, sizeof why));
  EXPECT_NE(nullptr, strstr(why, "in use")) << why;
}

TEST_F(ImageTest, APlayerMadeOnAnImageHasItsFlashOrIsNotMade) {
  std::unique_ptr<EmulatedPlayer> made(
      EmulatedPlayer::on_image(BASE, path.c_str(), why, sizeof why));
  ASSERT_NE(nullptr, made) << why;
  EXPECT_FALSE(made->silent());
  EXPECT_EQ(1024u, get16(made->page(0) + 2));
  EXPECT_EQ(34603008L, file_size(path));
  EXPECT_EQ(nullptr, EmulatedPlayer::on_image(0x278, path.c_str(), why, sizeof why));
  EXPECT_NE(nullptr, strstr(why, "in use")) << why;
  EXPECT_EQ(nullptr, EmulatedPlayer::on_image(0x278, dir.c_str(), why, sizeof why));
  EXPECT_NE(nullptr, strstr(why, "is not a regular file")) << why;
}

// ---- faults -------------------------------------------------------------------

TEST_F(ImageTest, CutLeavesTheOperationTornAndTheImageKeepsIt) {
  ASSERT_EQ(1, player->open_image(path.c_str(), why, sizeof why)) << why;
  std::vector<uint8_t> z(PB, 0x00);
  player->faults.cut = 4;  // erase, program, program, then the cut in this erase
  d.intro();
  d.erase(128);
  d.program(128, z.data());
  d.program(136, z.data());
  for (uint32_t p = 129; p < 144; p++) memset(player->page(p), 0, PB);
  d.erase(128);
  EXPECT_TRUE(player->silent());
  EXPECT_FALSE(d.ready());
  d.program(150, z.data());
  iobus_detach_all();
  player.reset();

  EmulatedPlayer after(BASE);
  ASSERT_EQ(1, after.open_image(path.c_str(), why, sizeof why)) << why;
  for (uint32_t p = 128; p < 136; p++) EXPECT_TRUE(all_ff(after.page(p), PB)) << p;
  for (uint32_t p = 136; p < 144; p++) EXPECT_EQ(0, after.page(p)[0]) << p;
}

}  // namespace
