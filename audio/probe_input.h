// The bytes a probe reads, from a PC file or from memory. Inside audio/ only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

/// A PC file (`f`) or bytes in memory (`mem`), `size` bytes long.
struct ProbeInput {
  FILE *f;
  const unsigned char *mem;
  uint64_t size;
};

/// Up to `n` bytes at offset `at`: the count read (short at the end).
size_t input_read(const ProbeInput *in, uint64_t at, void *buf, size_t n);

/// Opens an input on the DOS path: 1, or 0 with the reason in `why`.
int input_open(const char *path, ProbeInput *in, char *why, size_t n);
void input_close(ProbeInput *in);

struct AudioProbe;
/// Sets the verdict and reason of an MPEG stream from its figures.
void judge_mpeg(AudioProbe *p);
