// One command line run in the test's own process, its output captured: what
// the command-line tests of every kind call.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli.h"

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
