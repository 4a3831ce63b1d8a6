// The device list: the player's files as last read from its directory, and
// its memory figures. Filled by WUBO_list_rio; painted by the main screen.
#pragma once

constexpr int DEV_ROWS = 60;

extern int n_files;                         // entry count the player's header reports
extern char name[DEV_ROWS][128];            // names, NUL-terminated
extern unsigned long size[DEV_ROWS];        // bytes
extern unsigned long size_align[DEV_ROWS];  // 32 KB blocks
extern unsigned char props[DEV_ROWS][4];    // property bytes: the file's first four, reversed
extern signed char scroll[DEV_ROWS];        // name scroll state of each row
extern signed char choosen[DEV_ROWS];       // 1 marked, -1 not marked
extern int total;                           // KB
extern int used;                            // KB
extern int remaining;                       // KB

/// Rows that hold data: min(n_files, DEV_ROWS), never negative.
int dev_rows();
/// The size of row `i` as the entry's signed 32-bit field holds it: negative
/// for a damaged entry, which is shown so rather than as a size near 4 GB.
long dev_size(int i);
