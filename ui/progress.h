// The transfer progress window and the copy statistics it reads.
#pragma once

#include "devicelink/progress.h"

extern char current_copy_file[256];
extern int total_afaire;
extern int total_fait;
extern int av;
extern int totime;
extern int time_to_copy_a_block;

/// Writes `t` clock ticks as "%02i:%02i:%02i" into `ret` (at least 16 bytes).
void make_hms(int t, char *ret);
