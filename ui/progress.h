// The transfer progress window and the copy statistics it reads.
#pragma once

extern char current_copy_file[256];
extern int total_afaire;
extern int total_fait;
extern int av;
extern int totime;
extern int time_to_copy_a_block;

/// Repaints the transfer window before block `fait` (from 0) of `afaire`
/// and counts the block into total_fait; the program makes it the link's
/// progress hook.
void refresh_indic(int fait, int afaire);

/// Writes `t` clock ticks as "%02i:%02i:%02i" into `ret` (at least 16 bytes).
void make_hms(int t, char *ret);
