// The progress line of a command: the file, its blocks, the batch's percent,
// its speed and the time left, on stderr.
#include "app/cli_progress.h"

#include <cstdio>
#include <string>

#include "devicelink/crio.h"
#include "devicelink/progress.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/hostfs.h"

namespace {

long g_blocks = 0;   // the batch's blocks
long g_done = 0;     // blocks begun so far
long g_start = 0;    // clock ticks at the start
std::string g_file;  // CP437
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
  char tail[128];
  snprintf(tail, sizeof tail, "  %d/%d  %3d%%%s%s", fait, afaire, percent, speed, left);
  fprintf(stderr, "\r%s\x1b[K", cli_progress_line(g_file.c_str(), tail, host_columns(2)).c_str());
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
  g_file = name;
}

void cli_progress_converting(const char *name, double fraction) {
  if (!g_shown) return;
  int pct = fraction <= 0 ? 0 : fraction >= 1 ? 100 : static_cast<int>(fraction * 100);
  char tail[64];
  snprintf(tail, sizeof tail, "  converting to MP3 %3d%%", pct);
  fprintf(stderr, "\r%s\x1b[K", cli_progress_line(name, tail, host_columns(2)).c_str());
  fflush(stderr);
}

void cli_progress_end() {
  if (g_shown) fprintf(stderr, "\r\x1b[K");
  g_shown = false;
  set_progress_hook(nullptr);
}

std::string cli_progress_line(const char *name, const char *tail, int columns) {
  // One CP437 byte is one column; the figures keep their room first.
  long room = static_cast<long>(columns) - 1;
  std::string n = name, t = tail;
  long for_name = room - static_cast<long>(t.size());
  if (for_name < 0) for_name = 0;
  if (static_cast<long>(n.size()) > for_name)
    n = for_name >= 4 ? n.substr(0, static_cast<size_t>(for_name - 3)) + "..."
                      : n.substr(0, static_cast<size_t>(for_name));
  std::string line = n + t;
  if (room < 0) room = 0;
  if (static_cast<long>(line.size()) > room) line.resize(static_cast<size_t>(room));
  return cp437_to_utf8(line.c_str());
}
