// The probe's input: a PC file or bytes in memory, read at an offset (the
// program and the audio module both read it; probe.cpp opens it).
#include "audio/probe_input.h"

#include <cstring>

namespace {

// Reads up to `n` bytes at `at` straight from the file, seeking only when it
// stands elsewhere.
size_t file_read(const ProbeInput *in, uint64_t at, void *dst, size_t n) {
  ProbeBuffer *b = in->buf;
  if (n > b->budget) n = (size_t)b->budget;
  if (n == 0) return 0;
  if (b->pos != at) {
    if (fseeko(in->f, (off_t)at, SEEK_SET) != 0) return 0;
    b->pos = at;
  }
  size_t got = fread(dst, 1, n, in->f);
  b->pos += got;
  b->budget -= got;
  return got;
}

}  // namespace

size_t input_read(const ProbeInput *in, uint64_t at, void *buf, size_t n) {
  if (at >= in->size || (in->stop && *in->stop)) return 0;
  if (n > in->size - at) n = (size_t)(in->size - at);
  if (in->mem) {
    memcpy(buf, in->mem + at, n);
    return n;
  }
  ProbeBuffer *b = in->buf;
  if (!in->f || !b) return 0;
  if (at >= b->at && at - b->at + n <= b->len) {
    memcpy(buf, b->data + (at - b->at), n);
    return n;
  }
  // A read as long as the buffer goes past it; else the buffer is filled
  // from `at` on, no further than the end of the file.
  if (n >= ProbeBuffer::CAP) return file_read(in, at, buf, n);
  const uint64_t left = in->size - at;
  b->at = at;
  b->len = file_read(in, at, b->data, left < ProbeBuffer::CAP ? (size_t)left : ProbeBuffer::CAP);
  if (n > b->len) n = b->len;
  memcpy(buf, b->data, n);
  return n;
}
