// The resampler: libsoxr in resample_lib.cpp, reached through the audio module.
#include "audio/resample.h"

#include <cstdio>

#include "audio/libs.h"

int resampler_open(Resampler *r, int channels, int in_rate, char *why, size_t n) {
  r->soxr = nullptr;
  r->channels = channels;
  if ((channels != 1 && channels != 2) || in_rate <= 0) {
    snprintf(why, n, "cannot resample %d channels from %d Hz", channels, in_rate);
    return 0;
  }
  const AudioLibs *libs = audio_libs(why, n);
  return libs && libs->resampler_open(r, channels, in_rate, why, n);
}

// A resampler is open only once the module is loaded, so these find it.
long resampler_process(Resampler *r, const float *in, long frames, long *used, float *out, long max,
                       char *why, size_t n) {
  *used = 0;
  const AudioLibs *libs = audio_libs(why, n);
  if (!libs || !r->soxr) return -1;
  return libs->resampler_process(r, in, frames, used, out, max, why, n);
}

void resampler_close(Resampler *r) {
  const AudioLibs *libs = audio_libs(nullptr, 0);
  if (libs && r->soxr) libs->resampler_close(r);
  r->soxr = nullptr;
}
