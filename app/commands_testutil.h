// Fixture of the command tests: the file-manager fixture with the emulated
// player behind a port that a test can silence or use to shrink a file
// mid-upload.
//
// Every box that waits for a key is recorded (its text, lines joined with a
// space) and answered from `answers`; a wait with no answer left fails the
// test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/app_testutil.h"
#include "app/devpanel.h"
#include "audio/probe.h"
#include "audio/test_audio.h"

/// The player's port with two test levers in front of the emulated player.
class LeverPort : public PortDevice {
 public:
  EmulatedPlayer *player = nullptr;
  bool dead = false;          // while set: ready bit never comes, writes are lost
  std::string shrink_on_use;  // host file cut to 0 bytes at the next port access
  int signal_on_use = 0;      // end signal raised at the next port access
  int key_on_use = 0;         // key typed at the next port access

  uint8_t in(uint16_t port) override {
    pull();
    if (dead) return 0x00;
    return player->in(port);
  }
  void out(uint16_t port, uint8_t value) override {
    pull();
    if (!dead) player->out(port, value);
  }

 private:
  void pull() {
    if (signal_on_use != 0) g_signal_pending = signal_on_use;
    signal_on_use = 0;
    if (key_on_use != 0) headless::type_ahead(key_on_use);
    key_on_use = 0;
    if (shrink_on_use.empty()) return;
    if (truncate(shrink_on_use.c_str(), 0) != 0) perror("truncate");
    shrink_on_use.clear();
  }
};

class CommandTest : public AppTest {
 protected:
  /// Answer meaning an extended key with this scan code.
  static constexpr int EXT = 0x100;

  void SetUp() override {
    AppTest::SetUp();
    self_ = this;
    headless::set_starve_hook(&on_wait);
    clear_page();
    port_.player = &player_;
    DetachedBus::only(0x378, &port_);
    ASSERT_TRUE(cRio->RxDirectory());
  }

  void TearDown() override {
    self_ = nullptr;
    AppTest::TearDown();
  }

  /// Writes `bytes` bytes of content from `seed` to host file root/rel; its host path.
  std::string make_file(const std::string &rel, size_t bytes, uint32_t seed = 1) {
    drive_.put(rel, content(bytes, seed));
    return drive_.host(rel);
  }

  /// Writes a song of exactly `bytes` bytes from `seed` to host file root/rel
  /// (MPEG frames the player plays, no tag: the upload sends every byte); its
  /// host path. For the tests of the copy itself, where a file named as music
  /// must be music.
  std::string make_song(const std::string &rel, size_t bytes, uint32_t seed = 1) {
    const std::string song = test_song(bytes, seed);
    if (song.size() != bytes) ADD_FAILURE() << "no song of " << bytes << " bytes";
    drive_.put(rel, song);
    return drive_.host(rel);
  }

  /// The player's file `name` downloaded (into a folder of its own, removed
  /// after) and probed; its bytes in `bytes` when asked.
  AudioProbe probe_stored(const char *name, std::vector<uint8_t> *bytes = nullptr) {
    std::filesystem::create_directories(root_ + "/back");
    std::string dos = std::string("c:/back/") + name;
    AudioProbe p{};
    EXPECT_TRUE(cRio->RxFile(dos.data(), nullptr)) << last_error;
    std::vector<uint8_t> b = file_bytes(root_ + "/back/" + name);
    audio_probe_bytes(b.data(), b.size(), &p);
    std::filesystem::remove_all(root_ + "/back");
    if (bytes) *bytes = std::move(b);
    return p;
  }

  static std::string read_file(const std::string &path) {
    std::vector<uint8_t> b = file_bytes(path);
    return std::string(b.begin(), b.end());
  }

  /// A fresh host directory outside drive C:, removed after the test.
  std::string extra_dir() { return extra_dirs_.make(); }

  /// Puts files of the given sizes on the player (named as given), stores its
  /// directory once, and removes the staging copies from the disk.
  void seed_player(const std::vector<std::pair<std::string, size_t>> &files) {
    std::filesystem::create_directory(root_ + "/stage");
    int seed = 3;
    for (auto &[fname, bytes] : files) {
      make_file("stage/" + fname, bytes, seed++);
      std::string dos_path = "c:/stage/" + fname;
      ASSERT_TRUE(cRio->TxFile(dos_path.data(), nullptr)) << last_error;
    }
    ASSERT_TRUE(cRio->TxDirectory()) << last_error;
    std::filesystem::remove_all(root_ + "/stage");
  }

  /// Makes the player's memory that of one with `blocks` blocks free: the
  /// stored directory's counts changed, its files as they are.
  void free_blocks(int blocks) {
    ASSERT_TRUE(cRio->RxDirectory());
    CDirHeader &h = cRio->m_cDirBlock.m_cDirHeader;
    h.m_usCount32KBlockAvailable =
        static_cast<uint16_t>(h.m_usCount32KBlockAvailable - h.m_usCount32KBlockRemaining + blocks);
    h.m_usCount32KBlockRemaining = static_cast<uint16_t>(blocks);
    ASSERT_TRUE(cRio->TxDirectory());
  }

  /// `count` 4-byte files named f00.mp3, f01.mp3, ... on the player.
  void seed_many(int count) {
    std::vector<std::pair<std::string, size_t>> files;
    char buf[16];
    for (int i = 0; i < count; i++) {
      snprintf(buf, sizeof buf, "f%02d.mp3", i);
      files.push_back({buf, 4});
    }
    seed_player(files);
  }

  /// Re-reads both panels, as every command ends.
  void refresh() {
    refresh_all(0);
    boxes.clear();
  }

  /// The player's file names as the device list now shows them.
  static std::vector<std::string> device_names() {
    std::vector<std::string> v;
    for (int i = 0; i < dev_rows(); i++) v.push_back(name[i]);
    return v;
  }

  /// The player's names read straight from its stored directory.
  static std::vector<std::string> stored_names() {
    std::vector<std::string> v;
    if (!cRio->RxDirectory()) return {"<unreadable>"};
    int n = cRio->m_cDirBlock.m_cDirHeader.m_usCountEntry;
    for (int i = 0; i < n && i < CRIO_MAX_ENTRY; i++)
      v.push_back(cRio->m_cDirBlock.m_acDirEntry[i].m_szName);
    return v;
  }

  static int hd_row(const char *n) {
    for (int i = 0; i < hd_rows(); i++)
      if (strcmp(hd_name[i], n) == 0) return i;
    return -1;
  }
  static int dev_row(const char *n) {
    for (int i = 0; i < dev_rows(); i++)
      if (strcmp(name[i], n) == 0) return i;
    return -1;
  }
  static void mark_hd(std::initializer_list<const char *> names) {
    for (const char *n : names) {
      int r = hd_row(n);
      ASSERT_GE(r, 0) << n;
      hd_choosen[r] = 1;
    }
  }
  static void mark_dev(std::initializer_list<const char *> names) {
    for (const char *n : names) {
      int r = dev_row(n);
      ASSERT_GE(r, 0) << n;
      choosen[r] = 1;
    }
  }

  /// Host files and directories under drive C:'s root, as relative paths.
  std::set<std::string> disk_tree() const {
    std::set<std::string> s;
    for (auto &e : std::filesystem::recursive_directory_iterator(root_))
      s.insert(std::filesystem::relative(e.path(), root_).string());
    return s;
  }

  /// Answers for the boxes, in order: a character code, or EXT | scan code.
  std::deque<int> answers;
  /// Texts of the boxes that waited for a key, in order.
  std::vector<std::string> boxes;
  /// Runs at each key wait, after its box was recorded and before it is answered.
  std::function<void(const std::string &)> on_box;

  LeverPort port_;

 private:
  static void clear_page() {
    for (int i = 0; i < TEXT_COLS * TEXT_ROWS; i++) {
      vtxt[i * 2] = ' ';
      vtxt[i * 2 + 1] = 0x07;
    }
  }

  static void on_wait() {
    CommandTest *t = self_;
    std::string text = box_text();
    t->boxes.push_back(text);
    if (t->on_box) t->on_box(text);
    clear_page();
    if (t->answers.empty()) throw std::runtime_error("no answer for the box \"" + text + "\"");
    int a = t->answers.front();
    t->answers.pop_front();
    if (a & EXT)
      headless::type_ahead(0, a & 0xFF);
    else
      headless::type_ahead(a);
  }

  static inline CommandTest *self_ = nullptr;
  TempDirs extra_dirs_;
};

/// True when `text` contains `part`.
inline bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}
