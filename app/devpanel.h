// Device panel model operations: re-reading the lists after a command and the
// queries the copy and delete commands make.
#pragma once

/// 0: disk list then device list; 1: disk list only; -1: device list only.
void refresh_all(int mode);
int rio_selection_size();
int rio_selection_n();
char exist_on_rio(const char *filename);
void reset_selec();
