// libebur128 behind the loudness meter's calls.
#include <ebur128.h>

#include <cmath>
#include <cstdio>

#include "audio/libs.h"
#include "audio/loudness.h"

int lib_loudness_open(LoudnessMeter *m, int channels, int rate, int true_peak, char *why,
                      size_t n) {
  ebur128_state *st =
      ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                   true_peak ? EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK
                             : EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
  if (!st) {
    snprintf(why, n, "the loudness meter cannot start at %d Hz, %d channels", rate, channels);
    return 0;
  }
  // Five or more channels in the usual order: the low-frequency one (the
  // fourth) is not heard as loudness, the surrounds are.
  if (channels >= 5) {
    ebur128_set_channel(st, 3, EBUR128_UNUSED);
    ebur128_set_channel(st, 4, EBUR128_LEFT_SURROUND);
    if (channels >= 6) ebur128_set_channel(st, 5, EBUR128_RIGHT_SURROUND);
  }
  m->st = st;
  m->true_peak = true_peak;
  return 1;
}

int lib_loudness_add(LoudnessMeter *m, const float *pcm, long frames, char *why, size_t n) {
  if (ebur128_add_frames_float(static_cast<ebur128_state *>(m->st), pcm,
                               static_cast<size_t>(frames)) != EBUR128_SUCCESS) {
    snprintf(why, n, "the loudness meter failed");
    return 0;
  }
  return 1;
}

void lib_loudness_result(LoudnessMeter *m, double *lufs, double *peak_db) {
  auto *st = static_cast<ebur128_state *>(m->st);
  double l = -HUGE_VAL, peak = 0;
  if (ebur128_loudness_global(st, &l) != EBUR128_SUCCESS || !std::isfinite(l)) l = LOUDNESS_FLOOR;
  for (int c = 0; c < m->channels; c++) {
    double p = 0;
    const int rc = m->true_peak ? ebur128_true_peak(st, static_cast<unsigned>(c), &p)
                                : ebur128_sample_peak(st, static_cast<unsigned>(c), &p);
    if (rc == EBUR128_SUCCESS && p > peak) peak = p;
  }
  const double pd = peak > 0 ? 20.0 * std::log10(peak) : LOUDNESS_FLOOR;
  *lufs = l < LOUDNESS_FLOOR ? LOUDNESS_FLOOR : l;
  *peak_db = pd < LOUDNESS_FLOOR ? LOUDNESS_FLOOR : pd;
}

void lib_loudness_close(LoudnessMeter *m) {
  auto *st = static_cast<ebur128_state *>(m->st);
  if (st) ebur128_destroy(&st);
  m->st = nullptr;
}
