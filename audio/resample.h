// The resampler to 44.1 kHz: libsoxr at its high quality setting (in
// resample_lib.cpp, reached through the audio module). Its output does not
// depend on how the input is cut into calls, and it runs on one thread and
// adds no dither, so the same input gives the same samples run after run.
// It keeps the source's timing: output frame 0 is input frame 0, and the
// input drained at its end gives about n x 44100 / rate frames in all.
#pragma once

#include <cstddef>

struct Resampler {
  void *soxr;    // soxr_t
  int channels;  // 1 or 2
};

/// Opens the resampler from `in_rate` to 44.1 kHz for `channels` (1 or 2).
/// 1, or 0 with the reason.
int resampler_open(Resampler *r, int channels, int in_rate, char *why, size_t n);
/// Takes up to `frames` sample frames of interleaved floats from `in` (the
/// count taken in `*used`) and writes at most `max` frames into `out`: the
/// frames written, or -1 with the reason. `in` null asks for the rest once
/// the input has ended (0 when nothing is left).
long resampler_process(Resampler *r, const float *in, long frames, long *used, float *out, long max,
                       char *why, size_t n);
void resampler_close(Resampler *r);
