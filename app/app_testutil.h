// Fixture of the file-manager tests: the session tests' fixture with its
// player (headless screen, stepping fake clock, dos::exit turned into
// ProgramExit, an emulated player on 0x378 with the link set to it), a
// temporary directory as drive C:, and the progress window as the link's
// progress hook.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/diskpanel.h"
#include "app/mainloop.h"
#include "app/settings.h"
#include "devicelink/progress.h"
#include "emulator/player.h"
#include "session/session_testutil.h"
#include "ui/progress.h"

class AppTest : public SessionWithPlayerTest {
 protected:
  void SetUp() override {
    SessionWithPlayerTest::SetUp();
    change_link_mode(1);
    // As at start-up: copies show the progress window.
    set_progress_hook(refresh_indic);
    inuse = 1;
    selec = start = hd_selec = hd_start = 0;
    n_files = 0;
    hd_clear();
    memset(choosen, -1, sizeof choosen);
  }
  void TearDown() override {
    set_progress_hook(nullptr);
    change_link_mode(-1);
    settings_reset();  // a test's settings file stays with it
  }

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
    hd_clear();
    for (int i = 0; i < n; i++) {
      char n_[16];
      snprintf(n_, sizeof n_, "f%03d", i);
      hd_append(n_, 10, i < dirs);
    }
  }

  TempDrive drive_;
  const std::string root_ = drive_.root();
  // Converted files go to a cache of the test's own, outside drive C:.
  TempDir cache_dir_;
  ScopedCacheHome cache_home_{cache_dir_.root()};
};
