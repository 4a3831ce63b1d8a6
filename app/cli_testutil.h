// One command line run in the test's own process, its output captured: what
// the command-line tests of every kind call; and the fixture of the tests of
// songs in a music folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/commands_testutil.h"

/// A command's exit status and what it printed.
struct CliResult {
  int status;
  std::string out, err;
};

/// The options of a test's command line: the fast link, as a user's --uhs.
inline CliOptions cli_test_options() {
  CliOptions o;
  o.common.uhs = true;
  return o;
}

/// Runs one command line (the words after the program's options).
inline CliResult run_cli(std::vector<std::string> words, const CliOptions &o) {
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  CliResult r;
  r.status = cli_run(o, static_cast<int>(words.size()), argv.data());
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

/// The command-line tests of songs in the test drive's folder "music".
class CliMusicTest : public CommandTest {
 protected:
  using Result = CliResult;
  void SetUp() override {
    CommandTest::SetUp();
    std::filesystem::create_directories(root_ + "/music");
  }
  static Result cli(std::vector<std::string> words) {
    return run_cli(std::move(words), cli_test_options());
  }
  /// The host path of `n` in the music folder.
  std::string music(const std::string &n) { return root_ + "/music/" + n; }
};
