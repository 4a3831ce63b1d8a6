// Fixture of the file-manager tests: the session tests' fixture (headless
// screen, stepping fake clock), a temporary directory as drive C:, an emulated
// player on 0x378 with the link set to it, the progress window as the link's
// progress hook, and dos::exit turned into ProgramExit.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "app/diskpanel.h"
#include "app/mainloop.h"
#include "devicelink/crio.h"
#include "devicelink/progress.h"
#include "emulator/player.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "platform/iobus.h"
#include "platform/process.h"
#include "session/devlist.h"
#include "session/session.h"
#include "session/session_testutil.h"
#include "ui/progress.h"

class AppTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    char tmpl[] = "/tmp/zuna-app-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    root_ = tmpl;
    dos::set_drives({{'C', root_}});
    iobus_attach(0x378, 3, &player_);
    WUBO_open_port(0x378);
    change_link_mode(1);
    // As at start-up: copies show the progress window.
    set_progress_hook(refresh_indic);
    inuse = 1;
    selec = start = hd_selec = hd_start = 0;
    n_files = 0;
    hd_n_files = 0;
    memset(choosen, -1, sizeof choosen);
    memset(hd_choosen, -1, sizeof hd_choosen);
    memset(dir, 0, sizeof dir);
  }
  void TearDown() override {
    set_progress_hook(nullptr);
    SessionTest::TearDown();
    std::filesystem::remove_all(root_);
  }

  /// Writes a file of `bytes` under the drive root.
  void put(const std::string &file, const std::string &bytes) {
    std::ofstream(root_ + "/" + file, std::ios::binary) << bytes;
  }
  void mkdir(const std::string &d) { std::filesystem::create_directories(root_ + "/" + d); }

  /// `n` device rows named r00, r01, ... (n <= 60).
  static void device_rows(int n) {
    n_files = n;
    for (int i = 0; i < n; i++) {
      snprintf(name[i], sizeof name[i], "r%02d.mp3", i);
      size[i] = 1024u * i;
      size_align[i] = 1;
    }
  }
  /// `n` disk rows, the first `dirs` of them directories.
  static void disk_rows(int n, int dirs = 0) {
    hd_n_files = n;
    hd_n_dir = dirs;
    for (int i = 0; i < n; i++) {
      snprintf(hd_name[i], sizeof hd_name[i], "f%03d", i);
      dir[i] = i < dirs;
      hd_size[i] = 10;
    }
  }

  /// Runs `f`, expecting the program to end; returns the exit status.
  template <class F>
  static int exit_code(F f) {
    try {
      f();
    } catch (const ProgramExit &e) {
      return e.code;
    }
    return -1;
  }

  std::string root_;
  EmulatedPlayer player_{0x378};
};
