// The progress line of a command: the file, its blocks, the batch's percent,
// its speed and the time left, on stderr.
#include "app/cli_progress.h"

#include <cstdio>
#include <string>

#include "devicelink/crio.h"
#include "devicelink/progress.h"
#include "platform/clock.h"
#include "platform/cp437.h"

namespace {

long g_blocks = 0;  // the batch's blocks
long g_done = 0;    // blocks begun so far
long g_start = 0;   // clock ticks at the start
std::string g_file;
bool g_shown = false;

void show(int fait, int afaire) {
  long ticks = dos::clock() - g_start;
  int percent = g_blocks > 0 ? static_cast<int>(g_done * 100 / g_blocks) : 0;
  if (percent > 100) percent = 100;
  char speed[32] = "";
  char left[48] = "";
  // Shown once a second has passed, as the screen's window shows it.
  if (ticks >= 91 && g_done > 0) {
    double seconds = ticks / 91.0;
    snprintf(speed, sizeof speed, "  %.0f KB/s", g_done * (CRIO_SIZE_32KBLOCK / 1024) / seconds);
    long rest = g_blocks > g_done ? static_cast<long>((g_blocks - g_done) * seconds / g_done) : 0;
    snprintf(left, sizeof left, "  left %02ld:%02ld:%02ld", rest / 3600, rest / 60 % 60, rest % 60);
  }
  fprintf(stderr, "\r%s  %d/%d  %3d%%%s%s\x1b[K", g_file.c_str(), fait, afaire, percent, speed,
          left);
  fflush(stderr);
  g_done++;
}

}  // namespace

void cli_progress_start(long blocks, bool shown) {
  g_blocks = blocks;
  g_done = 0;
  g_start = dos::clock();
  g_shown = shown;
  set_progress_hook(shown ? show : nullptr);
}

void cli_progress_file(const char *name) {
  g_file = cp437_to_utf8(name);
}

void cli_progress_end() {
  if (g_shown) fprintf(stderr, "\r\x1b[K");
  g_shown = false;
  set_progress_hook(nullptr);
}
