// The panel focus and cursors that the whole file manager shares, and the
// drive and directory saved at start-up for shutdown to give back.
#pragma once

extern signed char inuse;  // 1 disk panel focused, -1 device panel
extern int selec;          // device panel cursor
extern int start;          // device panel window start
extern int hd_selec;       // disk panel cursor
extern int hd_start;       // disk panel window start
extern int scroll_timer;   // 0..3; 3 in the picture where long names step
extern char sv_dir[512];
extern signed char sv_drive;
