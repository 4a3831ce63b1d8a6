// libsoxr behind the resampler's three calls (the channels and the rate
// checked by resample.cpp first).
#include <soxr.h>

#include <cstdio>

#include "audio/encode.h"
#include "audio/libs.h"
#include "audio/resample.h"

int lib_resampler_open(Resampler *r, int channels, int in_rate, char *why, size_t n) {
  // Floats in and out, interleaved: no dither is added to a float output,
  // and none is asked for either way.
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: the conversions already run one per core, and a single
  // thread sums in one order every time.
  const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
  soxr_error_t err = nullptr;
  soxr_t s = soxr_create(in_rate, MP3_RATE, static_cast<unsigned>(channels), &err, &io, &q, &rt);
  if (!s || err) {
    if (s) soxr_delete(s);
    snprintf(why, n, "the resampler cannot start from %d Hz: %s", in_rate, err ? err : "");
    return 0;
  }
  r->soxr = s;
  return 1;
}

long lib_resampler_process(Resampler *r, const float *in, long frames, long *used, float *out,
                           long max, char *why, size_t n) {
  size_t idone = 0, odone = 0;
  soxr_error_t err =
      soxr_process(static_cast<soxr_t>(r->soxr), in, in ? static_cast<size_t>(frames) : 0,
                   in ? &idone : nullptr, out, static_cast<size_t>(max), &odone);
  if (err) {
    snprintf(why, n, "the resampler failed: %s", err);
    return -1;
  }
  *used = static_cast<long>(idone);
  return static_cast<long>(odone);
}

void lib_resampler_close(Resampler *r) {
  if (r->soxr) soxr_delete(static_cast<soxr_t>(r->soxr));
  r->soxr = nullptr;
}
