// The main screen and the help screen.
#pragma once

extern const char *title;
extern const char *title2;
extern int wtitle;
extern int title_timer;

void draw_background();
void aff_title(char line);
void aff_rio_file(int index, char text, char back);
void aff_hd_file(int index, char text, char back);
void draw_help();
