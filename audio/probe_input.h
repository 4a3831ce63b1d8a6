// The bytes a probe reads, from a PC file or from memory. Inside audio/ only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

/// A file's bytes read ahead: a read that falls inside them is served from
/// here, any other fills them from its offset in one read. The file is
/// sought only where a read does not start where the last one ended.
struct ProbeBuffer {
  static constexpr size_t CAP = 64 * 1024;  // a whole small song, or the walk's next frames
  unsigned char data[CAP];
  uint64_t at;      // the file offset of data[0]
  size_t len;       // bytes held
  uint64_t pos;     // where the file stands
  uint64_t budget;  // bytes the reader may still read from the file
};

/// A PC file (`f`, read through `buf`) or bytes in memory (`mem`), `size`
/// bytes long.
struct ProbeInput {
  FILE *f;
  const unsigned char *mem;
  uint64_t size;
  ProbeBuffer *buf;          // a file's; null for memory
  const volatile int *stop;  // when set and non-zero, reads give nothing (an end signal)
};

/// Up to `n` bytes at offset `at`: the count read (short at the end).
size_t input_read(const ProbeInput *in, uint64_t at, void *buf, size_t n);

/// Opens an input on the DOS path: 1, or 0 with the reason in `why`.
int input_open(const char *path, ProbeInput *in, char *why, size_t n);
void input_close(ProbeInput *in);

struct AudioProbe;
/// Sets the verdict and reason of an MPEG stream from its figures.
void judge_mpeg(AudioProbe *p);
