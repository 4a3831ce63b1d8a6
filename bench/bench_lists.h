// The lists the painting benchmarks show: `rio` files on the player and
// `disk` rows in the directory (the first three folders), one name in three
// long enough to scroll at 80 columns, some rows marked.
#pragma once

#include <cstdio>

#include "app/diskpanel.h"
#include "session/devlist.h"

inline void fill_lists(int rio, int disk) {
  n_files = rio;
  for (int i = 0; i < rio; i++) {
    snprintf(name[i], sizeof name[i],
             i % 3 ? "Track %02d.mp3" : "A long name of a song number %02d.mp3", i);
    size[i] = 3500000ul + (unsigned long)i * 1000;
    scroll[i] = 0;
    choosen[i] = i % 4 ? -1 : 1;
  }
  hd_clear();
  for (int i = 0; i < disk; i++) {
    char n[64];
    snprintf(n, sizeof n, i % 3 ? "file%02d.mp3" : "A rather long file name, number %02d.mp3", i);
    hd_append(n, 4096ull * (unsigned long long)(i + 1), i < 3);
    hd_choosen[i] = i % 5 ? -1 : 1;
  }
  total = 32768;
  used = 12000;
  remaining = 20768;
  set_hd_space(252ull << 30, 100ull << 30);
}
