// Message boxes: printf-style text broken into lines of at most 60
// characters, centred on the picture (on row 12 at 80x25), black on light
// grey, in the dialog frame with a prompt on its bottom edge.
#pragma once

/// Without a screen (the command line): each box hands its formatted message
/// to `sink` instead of painting; a box that only shows (GUI_box) gives
/// nothing, a question gets its safe answer (no, or the last choice) at once.
/// nullptr paints again.
void set_box_sink(void (*sink)(const char *message));

/// Lays out and paints the text area; no frame, no wait.
void GUI_aff(const char *format, ...) __attribute__((format(printf, 1, 2)));
/// Shows the message in a frame without prompt and returns at once.
void GUI_box(const char *format, ...) __attribute__((format(printf, 1, 2)));
/// Shows the message with "[> OK <]" and waits for one key.
void GUI_box_ok(const char *format, ...) __attribute__((format(printf, 1, 2)));
/// Asks; 1 for Enter, Y or y; 0 for Escape, N or n.
char GUI_box_yes_no(const char *format, ...) __attribute__((format(printf, 1, 2)));
/// Asks for a digit 1..n_choice and returns it; -1 at once, showing nothing,
/// when n_choice is above 9 or below 1.
char GUI_box_choice(int n_choice, const char *format, ...) __attribute__((format(printf, 2, 3)));
/// A full repaint has covered the box on the screen (the main screen's
/// background, the help screen).
void box_forget();
/// 1 while the last box painted is on the screen.
int box_up();
/// Paints the last box again, laid out for the picture's size now, with its
/// click zones if it waits for an answer.
void box_redraw();
/// One dialog key read: 0 when a key was already waiting (it is discarded),
/// else the key pressed (negated scan code for an extended key); the keyboard
/// buffer is emptied afterwards.
signed char dialog_key();
