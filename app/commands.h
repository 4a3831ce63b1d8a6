// The commands bound to keys.
#pragma once

/// F5 on the disk panel: uploads the marked files and folders as one batch
/// (else the cursor's row), asking about names the player already holds,
/// then re-reads both panels.
void F_copy_to_rio();
/// F5 on the device panel: downloads the marked files (else the cursor's) into
/// the current directory, asking about names already there, then re-reads both panels.
void F_copy_to_disk();
/// F2 on the device panel: fills the player from the disk panel's marked
/// folders, else the one under its cursor, by a rule chosen in a box, after
/// the question that shows the plan (app/fill_screen.cpp).
void F_fill_rio();
/// 1 when `file` (relative to the current directory) can be opened for reading.
int exist(const char *file);
/// F8 on the device panel: once confirmed, deletes the marked files (else the
/// cursor's) from the player, stores its directory and re-reads both panels.
void F_delete_on_rio();
/// F8 on the disk panel: once confirmed, removes the marked files (else the
/// cursor's) from the drive and re-reads the disk panel.
void F_delete_on_hd();
/// F9: once confirmed, erases the player and re-reads both panels.
void F_rio_reset();
/// F2: lists the drives, makes current the one whose letter is typed and re-reads
/// the disk panel; Esc keeps the drive.
void F_change_disk();
/// `*`: inverts the marks of the focused panel's files; directories stay unmarked.
void F_select_all();
/// `/`: unmarks every file of the focused panel.
void F_unselect_all();
