// The device list, all zero at load.
#include "session/devlist.h"

#include <cstdint>

// Parallel arrays share one row index per file; the two functions keep reads inside them whatever
// count or index they meet.
int n_files;
char name[DEV_ROWS][128];
unsigned long size[DEV_ROWS];
unsigned long size_align[DEV_ROWS];
unsigned char props[DEV_ROWS][4];
signed char scroll[DEV_ROWS];
signed char choosen[DEV_ROWS];
int total;
int used;
int remaining;

int dev_rows() {
  if (n_files < 0) return 0;
  return n_files < DEV_ROWS ? n_files : DEV_ROWS;
}

long dev_size(int i) {
  if (i < 0 || i >= DEV_ROWS) return 0;
  // Narrowing to 32 bits first keeps the sign where unsigned long is 64 bits wide: 0xFFFFFFFF
  // gives -1.
  return static_cast<int32_t>(static_cast<uint32_t>(size[i]));
}
