// The transfer progress window, repainted before every 32 KB block, and the
// copy statistics the copy commands set up and the window advances.
#include "ui/progress.h"

#include <cstdio>

#include "platform/clock.h"
#include "ui/msgbox.h"
#include "ui/screen.h"

char current_copy_file[256];
int total_afaire;
int total_fait;
int av;
int totime;
int time_to_copy_a_block;
char converting_note[96];

void start_statistics(long blocks) {
  total_afaire = static_cast<int>(blocks);
  total_fait = 0;
  av = 0;
  totime = static_cast<int>(dos::clock());
}

static const char WINDOW_FORMAT[] =
    "Copying \"%s\"...\n\nCurrent file:\n%4i/%4i %s\n\nAll selected files:\n"
    "%4i/%4i %s\n%s\nTime statistics:\nLeft: %s, Elapsed: %s, Total: %s";

static const char WINDOW_NOTE_FORMAT[] =
    "Copying \"%s\"...\n\nCurrent file:\n%4i/%4i %s\n\nAll selected files:\n"
    "%4i/%4i %s\n%s\n%s\nTime statistics:\nLeft: %s, Elapsed: %s, Total: %s";

static const char CONVERTING_FORMAT[] =
    "Converting \"%s\" to MP3...\n\nCurrent file:\n %3i%% %s\n\nAll selected files:\n"
    "%4i/%4i %s\n\nTime statistics:\nElapsed: %s";

// Ticks of dos::clock() in a second.
static const int TICKS_PER_SECOND = 91;

// The batch's speed on the line below its bar, which stays blank until a
// second has passed: the blocks done times 32 KB over the time since it began.
static void make_speed(char *out, size_t n) {
  out[0] = 0;
  long long elapsed = (long long)dos::clock() - totime;
  if (elapsed < TICKS_PER_SECOND || total_fait < 0) return;
  long long kb = (long long)total_fait * 32;
  snprintf(out, n, "Speed: %lld KB/s", kb * TICKS_PER_SECOND / elapsed);
}

void make_hms(int t, char *ret) {
  // The factors are the float values just above 1/91 and 1/3600, so whole
  // seconds come out whole after truncation.
  long double hours = (long double)t * (long double)0.010989011f * (long double)0.00027777778f;
  int h = (int)hours;
  long double minutes = (hours - h) * 60;
  int m = (int)minutes;
  long double seconds = (minutes - m) * 60;
  int s = (int)seconds;
  snprintf(ret, 16, "%02i:%02i:%02i", h, m, s);
}

// The tick arithmetic wraps at 32 bits instead of overflowing.
static int mul32(int a, int b) {
  return (int)((unsigned)a * (unsigned)b);
}
static int add32(int a, int b) {
  return (int)((unsigned)a + (unsigned)b);
}

void refresh_indic(int fait, int afaire) {
  char bar1[64], bar2[64];
  char time[16], time2[16], time3[16], speed[48];
  make_bar(47, fait, afaire, bar1);
  make_bar(47, total_fait, total_afaire, bar2);
  if (av != 0) {
    time_to_copy_a_block = (int)dos::clock() - av;
    // Blocks still to go, this one included; never fewer than none.
    int to_go = total_afaire > total_fait ? total_afaire - total_fait : 0;
    make_hms(mul32(time_to_copy_a_block, to_go), time);
    make_hms((int)dos::clock() - totime, time2);
    make_hms(add32((int)dos::clock() - totime, mul32(to_go, time_to_copy_a_block)), time3);
  } else {
    snprintf(time, sizeof time, "Checking");
    snprintf(time2, sizeof time2, "Checking");
    snprintf(time3, sizeof time3, "Checking");
  }
  av = (int)dos::clock();
  make_speed(speed, sizeof speed);
  if (converting_note[0])
    GUI_box(WINDOW_NOTE_FORMAT, current_copy_file, fait, afaire, bar1, total_fait, total_afaire,
            bar2, speed, converting_note, time, time2, time3);
  else
    GUI_box(WINDOW_FORMAT, current_copy_file, fait, afaire, bar1, total_fait, total_afaire, bar2,
            speed, time, time2, time3);
  total_fait++;
}

void refresh_converting(const char *file, double fraction) {
  char bar1[64], bar2[64], elapsed[16];
  int pct = fraction <= 0 ? 0 : fraction >= 1 ? 100 : static_cast<int>(fraction * 100);
  make_bar(47, pct, 100, bar1);
  make_bar(47, total_fait, total_afaire, bar2);
  make_hms((int)dos::clock() - totime, elapsed);
  GUI_box(CONVERTING_FORMAT, file, pct, bar1, total_fait, total_afaire, bar2, elapsed);
}
