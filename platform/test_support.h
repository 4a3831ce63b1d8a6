// Test support: the pieces every test fixture is built from, in one place.
//
// Each piece is a scoped object that puts one part of the machine in a known
// state for a test and puts it back when the test ends: the headless screen,
// the fake clock, the empty I/O bus, temporary drives and dos::exit turned
// into an exception. Beside them: readers of the boxes on the headless screen
// and the one generator of reproducible file contents.
//
// Only the platform layer is reached, and nothing here needs GoogleTest, so
// the fuzz targets and the benchmarks may use it as well as the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/iobus.h"
#include "platform/process.h"

// ---- screen -------------------------------------------------------------

/// A blank headless screen and an empty key script; a key wait that no
/// script answers throws std::runtime_error ("waits for a key nobody types").
void reset_headless();

/// The headless screen for the life of the object (reset_headless()), back to
/// a blank screen with the default starve hook afterwards.
class ScopedHeadless {
 public:
  ScopedHeadless() { reset_headless(); }
  ~ScopedHeadless();
  ScopedHeadless(const ScopedHeadless &) = delete;
  ScopedHeadless &operator=(const ScopedHeadless &) = delete;
};

/// The text of page 0, rows joined by newlines, trailing blanks dropped.
std::string screen_text();
/// The message of the one-line box on row 12 (columns 10..69), trimmed; on a
/// larger picture the box's middle row and columns.
std::string box_line();
/// The text of the box drawn last, its lines joined by a space: the box whose
/// bottom edge carries a prompt, else the topmost frame (a box that shows no
/// prompt, such as the drive list).
std::string box_text();

// ---- clock --------------------------------------------------------------

/// A fake clock installed as the program's clock for the life of the object.
/// By default each reading moves time on by 10 us (busy waits end); with
/// `auto_step_ns` 0 time moves only when the test says so.
class ScopedFakeClock : public FakeClock {
 public:
  ScopedFakeClock() { set_clock(this); }
  explicit ScopedFakeClock(uint64_t auto_step_ns) {
    set_auto_step(auto_step_ns);
    set_clock(this);
  }
  ~ScopedFakeClock() override { set_clock(nullptr); }
  ScopedFakeClock(const ScopedFakeClock &) = delete;
  ScopedFakeClock &operator=(const ScopedFakeClock &) = delete;
};

// ---- bus ----------------------------------------------------------------

/// An I/O bus with no device on it at start and at end.
class DetachedBus {
 public:
  DetachedBus() { iobus_detach_all(); }
  ~DetachedBus() { iobus_detach_all(); }
  DetachedBus(const DetachedBus &) = delete;
  DetachedBus &operator=(const DetachedBus &) = delete;
  /// Leaves `dev` alone on the bus, on the parallel port at `base`.
  static void only(uint16_t base, PortDevice *dev) {
    iobus_detach_all();
    iobus_attach(base, 3, dev);
  }
};

/// Stands on a port in front of another device, or of nothing (reads 0xFF,
/// will not open: "nothing here"), and notes in `seen` the one-line box on
/// the screen each time the program reaches for the port.
class BoxWatch : public PortDevice {
 public:
  BoxWatch(std::vector<std::string> *seen, PortDevice *inner) : seen_(seen), inner_(inner) {}
  uint8_t in(uint16_t port) override { return inner_ ? inner_->in(port) : 0xFF; }
  void out(uint16_t port, uint8_t value) override {
    if (inner_) inner_->out(port, value);
  }
  int open(char *why, size_t n) override;

 private:
  std::vector<std::string> *seen_;
  PortDevice *inner_;
};

/// "ok" when a device claims `base` and can be used, else the reason why not.
std::string reach(uint16_t base);

// ---- files and drives -----------------------------------------------------

/// The bytes of the host file `path` (empty when it cannot be read).
std::vector<uint8_t> file_bytes(const std::string &path);

/// A fresh temporary host directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &root() const { return root_; }
  /// The host path of `rel` (relative to the root).
  std::string host(const std::string &rel) const { return root_ + "/" + rel; }
  /// Writes the file `rel`, creating the directories above it.
  void put(const std::string &rel, const std::vector<uint8_t> &bytes) const;
  void put(const std::string &rel, std::string_view bytes) const;
  /// The bytes of `rel`, or empty when it does not exist (see exists()).
  std::vector<uint8_t> get(const std::string &rel) const { return file_bytes(host(rel)); }
  bool exists(const std::string &rel) const;
  /// Creates the directory `rel` and those above it.
  void mkdir(const std::string &rel) const;
  /// Removes everything inside the root.
  void clear() const;

 private:
  std::string root_;
};

/// Replaces the drive table for the life of the object; the host's drives
/// come back at the end.
class ScopedDrives {
 public:
  explicit ScopedDrives(const std::vector<dos::DriveSpec> &drives) { dos::set_drives(drives); }
  ~ScopedDrives() { dos::set_drives(dos::host_drives()); }
  ScopedDrives(const ScopedDrives &) = delete;
  ScopedDrives &operator=(const ScopedDrives &) = delete;
};

/// A temporary directory mapped as drive C:, the only drive, for the life of
/// the object.
class TempDrive : public TempDir {
 public:
  TempDrive() : drives_({{'C', root()}}) {}
  /// Empties the drive and maps it again (current directory at its root).
  void reset() const {
    clear();
    dos::set_drives({{'C', root()}});
  }

 private:
  ScopedDrives drives_;
};

/// A temporary directory whose folders c/ and d/ are mapped as drives C: and
/// D: for the life of the object, C: current.
class TempDrives : public TempDir {
 public:
  TempDrives() : drives_({{'C', host("c")}, {'D', host("d")}}) {
    mkdir("c");
    mkdir("d");
  }

 private:
  ScopedDrives drives_;
};

/// The host's parallel ports as the program finds them (/proc/sys/dev/parport
/// and /dev), stood in for by folders proc/ and dev/ of a temporary directory.
class PortTree : public TempDir {
 public:
  PortTree() {
    mkdir("proc");
    mkdir("dev");
  }
  /// Port parport`n` whose base-addr file holds `base_addr`, with a node
  /// holding `node_text` (null: no node).
  void port(int n, const char *base_addr, const char *node_text = nullptr) const;
  /// The host path of the node of parport`n`.
  std::string node(int n) const { return dev + "/parport" + std::to_string(n); }

  const std::string proc = host("proc"), dev = host("dev");
};

/// Temporary directories made as a test needs them, all removed at the end.
class TempDirs {
 public:
  /// A fresh one; its path.
  std::string make() { return dirs_.emplace_back().root(); }

 private:
  std::deque<TempDir> dirs_;
};

/// The environment variable `name` set to `value` for the life of the object,
/// put back as it was afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const std::string &value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  const char *name_;
  bool had_;
  std::string was_;
};

/// XDG_STATE_HOME set to `dir` for the life of the object (the program's state
/// files go there).
class ScopedStateHome : public ScopedEnv {
 public:
  explicit ScopedStateHome(const std::string &dir) : ScopedEnv("XDG_STATE_HOME", dir) {}
};

/// XDG_CACHE_HOME set to `dir` for the life of the object (converted files
/// are kept there).
class ScopedCacheHome : public ScopedEnv {
 public:
  explicit ScopedCacheHome(const std::string &dir) : ScopedEnv("XDG_CACHE_HOME", dir) {}
};

// ---- contents -------------------------------------------------------------

/// `n` bytes of reproducible file content, the same for the same seed and
/// unalike for different seeds. Each aligned run of 256 bytes holds every
/// byte value once, in an order of its own: a byte, a page or a block out of
/// place shows, and so does a file mixed up with another.
std::vector<uint8_t> content(size_t n, uint32_t seed);

// ---- exit -----------------------------------------------------------------

/// dos::exit throws ProgramExit for the life of the object.
class ExitCatcher {
 public:
  ExitCatcher() { throw_on_exit(true); }
  ~ExitCatcher() { throw_on_exit(false); }
  ExitCatcher(const ExitCatcher &) = delete;
  ExitCatcher &operator=(const ExitCatcher &) = delete;
};

/// Runs `f`, expecting the program to end (under an ExitCatcher); the exit
/// status, or -1 when `f` returned.
template <class F>
int exit_code(F f) {
  try {
    f();
  } catch (const ProgramExit &e) {
    return e.code;
  }
  return -1;
}
