// Test support: the pieces every test fixture is built from.
#include "platform/test_support.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/console.h"
#include "platform/headless.h"

namespace fs = std::filesystem;

// ---- screen -------------------------------------------------------------

void reset_headless() {
  headless::install();
  // Installing also brings back the default starve hook, so this one has to be set after it;
  // ~ScopedHeadless() relies on the same effect.
  headless::set_starve_hook([] { throw std::runtime_error("waits for a key nobody types"); });
}

ScopedHeadless::~ScopedHeadless() {
  headless::install();
}

// A box's text area: columns 10..69 about row 12 at 80x25, centred on a
// larger picture.
static int box_left() {
  return 10 + (text_cols() - TEXT_COLS) / 2;
}

/// The text area's 60 columns of `row`, trailing blanks dropped.
static std::string box_row(int row) {
  std::string s = headless::text(box_left(), row, 60);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string screen_text() {
  std::string s;
  for (int r = 1; r <= text_rows(); r++) {
    std::string row = headless::row(r);
    row.erase(row.find_last_not_of(' ') + 1);
    s += row + "\n";
  }
  return s;
}

std::string box_line() {
  return box_row(12 + (text_rows() - TEXT_ROWS) / 2);
}

std::string box_text() {
  // A box's frame runs down column 9: corner 0xC9 on top, 0xBA beside the
  // text, corner 0xC8 at the bottom, whose edge (0xCD) a prompt interrupts.
  const int edge = box_left() - 1, rows = text_rows();
  int top = 0, bottom = 0;
  for (int r = rows; r >= 1 && !bottom; r--) {
    if (headless::ch(edge, r) != 0xC8) continue;
    for (int c = edge + 1; c < edge + 61; c++)
      if (headless::ch(c, r) != 0xCD) bottom = r;
  }
  if (bottom) {
    top = bottom - 1;
    while (top > 1 && headless::ch(edge, top) == 0xBA) top--;
  } else {
    for (int r = 1; r <= rows && !top; r++)
      if (headless::ch(edge, r) == 0xC9) top = r;
    for (bottom = top + 1; bottom < rows && headless::ch(edge, bottom) != 0xC8;) bottom++;
  }
  std::string t;
  for (int r = top + 1; r < bottom; r++) {
    if (!t.empty()) t += ' ';
    t += box_row(r);
  }
  return t;
}

int BoxWatch::open(char *why, size_t n) {
  // Noted before the inner device is asked, so an open that fails is recorded as well.
  seen_->push_back(box_line());
  if (inner_) return inner_->open(why, n);
  snprintf(why, n, "nothing here");
  return 0;
}

std::string reach(uint16_t base) {
  char why[160] = "unset";
  if (iobus_reach(base, why, sizeof why)) return "ok";
  return why;
}

// ---- files and drives -----------------------------------------------------

std::vector<uint8_t> file_bytes(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TempDir::TempDir() {
  // Under TMPDIR, as mktemp(1) makes its folders, so that a run given a
  // folder of its own leaves nothing elsewhere.
  std::string tmpl = (fs::temp_directory_path() / "zuna-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed in " + tmpl);
  root_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code a failed removal is ignored; an exception leaving a destructor would end
  // the test program.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void TempDir::put(const std::string &rel, const std::vector<uint8_t> &bytes) const {
  put(rel, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

void TempDir::put(const std::string &rel, std::string_view bytes) const {
  fs::path p = host(rel);
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so it is reported here too.
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

bool TempDir::exists(const std::string &rel) const {
  return fs::exists(host(rel));
}

void TempDir::mkdir(const std::string &rel) const {
  fs::create_directories(host(rel));
}

void TempDir::clear() const {
  // The root itself stays, so a drive mapped to it keeps a valid path.
  for (const fs::directory_entry &e : fs::directory_iterator(root_)) fs::remove_all(e.path());
}

void PortTree::port(int n, const char *base_addr, const char *node_text) const {
  put("proc/parport" + std::to_string(n) + "/base-addr", std::string_view(base_addr));
  // An empty string still makes a node, of zero length; null makes none but leaves one from an
  // earlier call in place.
  if (node_text) put("dev/parport" + std::to_string(n), std::string_view(node_text));
}

// ---- contents -------------------------------------------------------------

std::vector<uint8_t> content(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;  // xorshift32, never seeded with 0
  // Xorshift never leaves 0: each draw would be 0 and every run would get the same order.
  if (x == 0) x = 1;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  uint8_t run[256];
  for (size_t at = 0; at < n; at += 256) {
    // A shuffle of the 256 byte values (Fisher-Yates).
    for (int i = 0; i < 256; i++) run[i] = static_cast<uint8_t>(i);
    // `x` carries on from run to run, so the orders differ, while refilling `run` keeps each byte
    // value present once.
    for (int i = 255; i > 0; i--) {
      int j = static_cast<int>(next() % static_cast<uint32_t>(i + 1));
      uint8_t t = run[i];
      run[i] = run[j];
      run[j] = t;
    }
    // The last run may be cut short: for n = 300 the second gives 44 bytes.
    for (size_t k = 0; k < 256 && at + k < n; k++) v[at + k] = run[k];
  }
  return v;
}

ScopedEnv::ScopedEnv(const char *name, const std::string &value) : name_(name) {
  const char *was = getenv(name);
  had_ = was != nullptr;
  if (was) was_ = was;
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_, was_.c_str(), 1);
  else
    unsetenv(name_);
}
