// The transfer progress window and the copy statistics it reads.
#pragma once

/// The name of the file being copied, shown on the window's first line.
extern char current_copy_file[256];
/// The 32 KB blocks the whole copy is expected to transfer.
extern int total_afaire;
/// The blocks of the copy begun before the current one; each repaint adds 1.
extern int total_fait;
/// The clock at the last repaint; 0 before the copy's first block, whose times read "Checking".
extern int av;
/// The clock when the copy began.
extern int totime;
/// The ticks between the last two repaints, taken as the time of every block still to come.
extern int time_to_copy_a_block;

/// Starts the statistics of a copy of `blocks` blocks, timed from now.
void start_statistics(long blocks);

/// Repaints the transfer window before block `fait` (from 0) of `afaire`
/// and counts the block into total_fait; the program makes it the link's
/// progress hook.
void refresh_indic(int fait, int afaire);

/// A line shown under the speed while conversions run ahead of the link
/// ("Converting: b.flac 45%"); "" for none.
extern char converting_note[96];

/// Paints the transfer window while the link waits for the conversion of
/// `file` (CP437), `fraction` (0..1) of it done; counts no block.
void refresh_converting(const char *file, double fraction);

/// Writes `t` clock ticks as "%02i:%02i:%02i" into `ret` (at least 16 bytes).
void make_hms(int t, char *ret);
