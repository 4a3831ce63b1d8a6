// The image file behind the emulated player: creation, reopening, refusals,
// and what a cut leaves in it.
#include "emulator/image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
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

// A sparse image (truncate, cp --sparse) gets its blocks at open, as a new
// one does; on a file system that cannot hold it whole it is refused, not
// mapped to end the process with SIGBUS at the first page written.
TEST_F(ImageTest, ASparseImageIsHeldWholeAtOpenOrRefused) {
  auto sparse = [](const std::string &p) { return truncate(p.c_str(), EMU_IMAGE_BYTES) == 0; };
  close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
  ASSERT_TRUE(sparse(path));
  EmuImage img;
  ASSERT_EQ(1, emu_image_open(path.c_str(), &img, why, sizeof why)) << why;
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_GE(static_cast<uint64_t>(st.st_blocks) * 512u, EMU_IMAGE_BYTES);
  emu_image_close(&img);

  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  std::string small = dir + "/small";
  ASSERT_EQ(0, mkdir(small.c_str(), 0700));
  ASSERT_EQ(0, mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m")) << strerror(errno);
  std::string p = small + "/p.img";
  close(open(p.c_str(), O_CREAT | O_WRONLY, 0600));
  bool made = sparse(p);
  int ok = made ? emu_image_open(p.c_str(), &img, why, sizeof why) : -1;
  long size = file_size(p);
  if (ok == 1) emu_image_close(&img);
  umount(small.c_str());
  ASSERT_TRUE(made);
  EXPECT_EQ(0, ok);
  EXPECT_EQ(
      "image " + p + " is not held whole by its file system and cannot be: No space left on device",
      std::string(why));
  EXPECT_EQ(static_cast<long>(EMU_IMAGE_BYTES), size);
}

// Two programs creating a missing image at once: the second finds the
// first's in place and is refused while it is in use, or opens it after;
// its own new image is dropped, never renamed over the first's.
TEST_F(ImageTest, TwoCreatingAMissingImageAtOnceShareTheFirstsImage) {
  EmuImage a, b;
  ASSERT_EQ(1, emu_image_open(path.c_str(), &a, why, sizeof why)) << why;
  ASSERT_EQ(1, emu_image_open(path.c_str(), &b, why, sizeof why)) << why;
  ASSERT_TRUE(a.created && b.created);
  a.flash[0] = 0x5A;  // the first one's format
  ASSERT_EQ(1, emu_image_commit(path.c_str(), &a, why, sizeof why)) << why;
  EXPECT_EQ(0, emu_image_commit(path.c_str(), &b, why, sizeof why));
  EXPECT_NE(nullptr, strstr(why, "in use")) << why;
  EXPECT_EQ(nullptr, b.flash);

  emu_image_close(&a);
  // Once the first is done, the second opens its image.
  EmuImage d, e;
  const std::string q = path + "3";
  ASSERT_EQ(1, emu_image_open(q.c_str(), &d, why, sizeof why)) << why;
  ASSERT_EQ(1, emu_image_open(q.c_str(), &e, why, sizeof why)) << why;
  d.flash[0] = 0x5A;
  e.flash[0] = 0xA5;
  ASSERT_EQ(1, emu_image_commit(q.c_str(), &d, why, sizeof why)) << why;
  emu_image_close(&d);
  ASSERT_EQ(1, emu_image_commit(q.c_str(), &e, why, sizeof why)) << why;
  EXPECT_TRUE(e.raced);
  EXPECT_EQ(0x5A, e.flash[0]);
  emu_image_close(&e);
  // No temporary file is left.
  int files = 0;
  for (const auto &f : std::filesystem::directory_iterator(dir)) files += f.is_regular_file();
  EXPECT_EQ(2, files);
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
