// The probe's input: a PC file or bytes in memory, read at an offset (the
// program and the audio module both read it; probe.cpp opens it).
#include "audio/probe_input.h"

#include <cstring>

size_t input_read(const ProbeInput *in, uint64_t at, void *buf, size_t n) {
  if (at >= in->size) return 0;
  if (n > in->size - at) n = (size_t)(in->size - at);
  if (in->mem) {
    memcpy(buf, in->mem + at, n);
    return n;
  }
  if (!in->f || fseeko(in->f, (off_t)at, SEEK_SET) != 0) return 0;
  return fread(buf, 1, n, in->f);
}
