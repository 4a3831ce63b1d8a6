// libebur128 behind the loudness meter's true peak.
#include <ebur128.h>

#include <cmath>
#include <cstdio>

#include "audio/libs.h"
#include "audio/loudness.h"

int lib_true_peak_open(LoudnessMeter *m, int channels, int rate, char *why, size_t n) {
  ebur128_state *st = ebur128_init(static_cast<unsigned>(channels),
                                   static_cast<unsigned long>(rate), EBUR128_MODE_TRUE_PEAK);
  if (!st) {
    snprintf(why, n, "the loudness meter cannot start at %d Hz, %d channels", rate, channels);
    return 0;
  }
  // Only its true peak is read: its loudness filter is not run (a fifth of
  // its work), which leaves the true peak as it is.
  for (int c = 0; c < channels; c++)
    ebur128_set_channel(st, static_cast<unsigned>(c), EBUR128_UNUSED);
  m->st = st;
  return 1;
}

int lib_true_peak_add(LoudnessMeter *m, const float *pcm, long frames, char *why, size_t n) {
  if (ebur128_add_frames_float(static_cast<ebur128_state *>(m->st), pcm,
                               static_cast<size_t>(frames)) != EBUR128_SUCCESS) {
    snprintf(why, n, "the loudness meter failed");
    return 0;
  }
  return 1;
}

double lib_true_peak_result(LoudnessMeter *m) {
  auto *st = static_cast<ebur128_state *>(m->st);
  double peak = 0;
  for (int c = 0; c < m->channels; c++) {
    double p = 0;
    if (ebur128_true_peak(st, static_cast<unsigned>(c), &p) == EBUR128_SUCCESS && p > peak)
      peak = p;
  }
  return peak;
}

void lib_true_peak_close(LoudnessMeter *m) {
  auto *st = static_cast<ebur128_state *>(m->st);
  if (st) ebur128_destroy(&st);
  m->st = nullptr;
}
