// Device panel model operations: re-reading the lists after a command and the
// queries the copy and delete commands make.
#pragma once

/// Re-reads and unmarks the disk list then the device list (`mode` 0), the disk
/// list only (1) or the device list only (-1), asking while the player cannot
/// be read whether to retry (No ends the program).
void refresh_all(int mode);
/// The 32 KB blocks of the marked device rows, or -1 when none is marked.
int rio_selection_size();
/// The number of marked device rows.
int rio_selection_n();
/// 1 when the device list holds `filename`, letter case aside, else 0.
char exist_on_rio(const char *filename);
/// Unmarks every row of both panels.
void reset_selec();
