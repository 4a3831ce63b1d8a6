// The commands bound to keys.
#pragma once

void F_copy_to_rio();
void F_copy_to_disk();
/// 1 when `file` (relative to the current directory) can be opened for reading.
int exist(const char *file);
void F_delete_on_rio();
void F_delete_on_hd();
void F_rio_reset();
void F_change_disk();
void F_select_all();
void F_unselect_all();
