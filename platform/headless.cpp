// The headless backend: the same text memory with no terminal, and keys from
// a script that arrive when the program is waiting for them.
#include "platform/headless.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/console.h"

namespace {

// One scripted key: a plain character has scan 0, an extended key has ch 0.
struct ScriptedKey {
  unsigned char scan, ch;
};

// Aborts so that a script which runs out ends the run with a message instead of leaving it
// waiting.
void default_starve() {
  fprintf(stderr, "headless console: the program waits for a key and none is scripted\n");
  abort();
}

class HeadlessBackend : public ConsoleBackend {
 public:
  std::deque<ScriptedKey> script;
  std::vector<unsigned char> shown = std::vector<unsigned char>(TEXT_PAGE_BYTES);
  int shown_cols = TEXT_COLS, shown_rows = TEXT_ROWS;
  long presents = 0;
  long retraces = 0;
  // Retraces since the last scripted key was handed over.
  int since_delivery = 0;
  // Retraces in a row with neither a queued nor a scripted key.
  int idle = 0;
  void (*starve)() = default_starve;

  // Copies the page, since later writes to the text memory must not alter what was shown. The size
  // is kept with it because shown cells are indexed by the width of that moment.
  void present(const unsigned char *page, int, int, bool) override {
    shown.assign(page, page + text_page_bytes());
    shown_cols = text_cols();
    shown_rows = text_rows();
    presents++;
  }
  void pump_input(int) override {}
  void wait_key() override {
    if (!script.empty()) {
      deliver();
      return;
    }
    starve();
    // A hook that returns gets an Esc, so that no wait lasts for ever.
    bios_put_key(0x01, 27);
  }
  // Serves a program that polls for keys rather than blocking in wait_key. A scripted key waits
  // until the queue is empty and three retraces have passed: after a delivery at retrace 10, the
  // next comes at 13 at the earliest.
  void on_retrace() override {
    retraces++;
    since_delivery++;
    bool empty = bios_keys_waiting() == 0;
    if (empty && !script.empty() && since_delivery >= 3) {
      deliver();
      idle = 0;
    } else if (empty && script.empty()) {
      // The 2001st idle retrace in a row starves; the count restarts first, so a hook that returns
      // gets as long again.
      if (++idle > 2000) {
        idle = 0;
        starve();
      }
    } else {
      idle = 0;
    }
  }

 private:
  // The script must not be empty; both callers check.
  void deliver() {
    ScriptedKey k = script.front();
    script.pop_front();
    bios_put_key(k.scan, k.ch);
    since_delivery = 0;
  }
};

HeadlessBackend g_headless;

}  // namespace

namespace headless {

ConsoleBackend *default_backend() {
  return &g_headless;
}

void install() {
  console_set_backend(&g_headless);
  g_headless.script.clear();
  g_headless.presents = 0;
  g_headless.retraces = 0;
  g_headless.since_delivery = 0;
  g_headless.idle = 0;
  g_headless.starve = default_starve;
  g_headless.shown.assign(TEXT_PAGE_BYTES, 0);
  g_headless.shown_cols = TEXT_COLS;
  g_headless.shown_rows = TEXT_ROWS;
  console_reset();
}

void key(int c) {
  g_headless.script.push_back({0, static_cast<unsigned char>(c)});
}

void ext(int scan) {
  g_headless.script.push_back({static_cast<unsigned char>(scan), 0});
}

void keys(const char *text) {
  for (const char *p = text; *p; p++) key(static_cast<unsigned char>(*p));
}

// Bypasses the script: the key is queued at once, and on_retrace holds scripted keys back until it
// has been read.
void type_ahead(int c, int scan) {
  bios_put_key(static_cast<unsigned char>(scan), static_cast<unsigned char>(c));
}

int pending() {
  return static_cast<int>(g_headless.script.size());
}

// Null restores the aborting default.
void set_starve_hook(void (*hook)()) {
  g_headless.starve = hook ? hook : default_starve;
}

void resize(int cols, int rows) {
  console_resize(cols, rows);
  console_present();
}

// Positions count from 1 and are clamped to the screen. A cell is two bytes, character then
// attribute: at 80 columns, column 3 of row 2 starts at byte (80 + 2) * 2 = 164.
static const unsigned char *cell(int col, int row) {
  if (col < 1) col = 1;
  if (col > text_cols()) col = text_cols();
  if (row < 1) row = 1;
  if (row > text_rows()) row = text_rows();
  return vtxt + ((row - 1) * text_cols() + (col - 1)) * 2;
}

unsigned char ch(int col, int row) {
  return cell(col, row)[0];
}
unsigned char attr(int col, int row) {
  return cell(col, row)[1];
}

std::string text(int col, int row, int len) {
  std::string s;
  for (int c = col; c < col + len && c <= text_cols(); c++) s += static_cast<char>(ch(c, row));
  return s;
}

std::string row(int r) {
  return text(1, r, text_cols());
}

// Reads the last presented page, not the live text memory as row does; a row outside it gives an
// empty string.
std::string shown_row(int r) {
  std::string s;
  const int cols = g_headless.shown_cols;
  if (r < 1 || r > g_headless.shown_rows) return s;
  for (int c = 0; c < cols; c++) s += static_cast<char>(g_headless.shown[((r - 1) * cols + c) * 2]);
  return s;
}

unsigned char shown_attr(int col, int row) {
  const int cols = g_headless.shown_cols;
  if (col < 1 || col > cols || row < 1 || row > g_headless.shown_rows) return 0;
  return g_headless.shown[((row - 1) * cols + (col - 1)) * 2 + 1];
}

long presents() {
  return g_headless.presents;
}
long retraces() {
  return g_headless.retraces;
}

}  // namespace headless
