// Fuzzes the command line: arbitrary words through zuna's options and the
// commands, which must end with a message and a status, never a crash.
//
// Input: one flag byte, then the words after the program's name, each ended
// by a 0 byte (16 at most). Flag bits 0-1 both clear: an emulated player,
// formatted, sits on the port at 0x378 (its flash in memory only); otherwise
// the bus is empty and a command that needs the player says it found none.
//
// Everything happens on a temporary drive C:, the current directory at its
// root holding a song, a playlist of it and a folder of two songs; the
// process itself works in that directory while a command runs. No command
// can write outside the drive, and there is no player image. What the
// commands print is discarded.
// A status outside the command line's own set aborts.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli.h"
#include "emulator/player.h"
#include "fuzz/check.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/iobus.h"
#include "platform/test_support.h"

namespace {

constexpr uint16_t BASE = 0x378;
constexpr int MAX_WORDS = 16;

struct Harness {
  ScopedHeadless screen;
  ScopedFakeClock clock;
  TempDrive drive;
  EmulatedPlayer player{BASE};
  int home;  // the process's own working directory, kept open

  Harness() {
    home = ::open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0) abort();
    // The commands' output goes nowhere; libFuzzer keeps its own stream.
    FILE *null = fopen("/dev/null", "w");
    if (!null) abort();
    stdout = null;
    stderr = null;
  }

  // The drive as every input finds it.
  void reset() {
    drive.reset();
    drive.put("song.mp3", content(5000, 1));
    drive.put("list.m3u", "#EXTM3U\nsong.mp3\nalbum/two.mp3\n");
    drive.put("album/one.mp3", content(40000, 2));
    drive.put("album/two.mp3", content(100, 3));
    dos::enter_host_dir(drive.root().c_str());
  }
  // The process works in the drive while a command runs (the host paths of
  // its arguments are taken from there), and back in its own directory
  // between inputs, where libFuzzer keeps its files.
  void enter() {
    if (::chdir(drive.root().c_str()) != 0) abort();
  }
  void leave() {
    if (::fchdir(home) != 0) abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Harness hs;
  if (size == 0) return 0;
  const bool with_player = (data[0] & 3) == 0;
  std::vector<std::string> words{"zuna"};
  std::string w;
  for (size_t i = 1; i < size && words.size() <= MAX_WORDS; i++) {
    if (data[i] == 0) {
      words.push_back(w);
      w.clear();
    } else {
      w.push_back(static_cast<char>(data[i]));
    }
  }
  if (!w.empty() && words.size() <= MAX_WORDS) words.push_back(w);
  std::vector<char *> argv;
  for (std::string &s : words) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  hs.reset();
  iobus_detach_all();
  if (with_player) {
    if (hs.player.programs() > 0 || hs.player.erases() > 0) hs.player.format();
    hs.player.reset_counters();
    iobus_attach(BASE, 3, &hs.player);
  }

  CliOptions o;
  int command = 0;
  char msg[2048];
  const int rc = cli_parse_zuna_options(argc, argv.data(), &o, &command, msg, sizeof msg);
  FUZZ_CHECK(rc == 0 || rc == 1 || rc == 2);
  FUZZ_CHECK(rc == 1 || msg[0] != 0);
  if (rc == 1 && command > 0) {
    FUZZ_CHECK(command < argc);
    hs.enter();
    const int status = cli_run(o, argc - command, argv.data() + command);
    FUZZ_CHECK(status == CLI_OK || status == CLI_FAILED || status == CLI_USAGE ||
               status == CLI_NO_PLAYER);
    hs.leave();
  }
  iobus_detach_all();
  return 0;
}
