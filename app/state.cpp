// The panel focus and cursor state shared by the whole file manager.
#include "app/state.h"

signed char inuse = 1;
int selec = 0;
int start = 0;
int hd_selec = 0;
int hd_start = 0;
int scroll_timer = 0;
char sv_dir[512];
signed char sv_drive;
