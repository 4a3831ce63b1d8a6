// The ncursesw terminal backend. Only terminal-ncurses.cpp includes curses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

/// Checks that standard input and output are terminals, starts curses and
/// installs the terminal as the console backend. 1 on success; else 0 with a
/// one-line reason in `why`.
int terminal_start(char *why, size_t n);

/// The same on the given terminal streams (benchmarks use a pseudo-terminal).
int terminal_start_on(FILE *in, FILE *out, char *why, size_t n);

/// Gives the terminal back and ends curses on it, so that a later
/// terminal_start_on starts afresh (tests try several terminal types).
void terminal_stop();

/// How long Esc waits for what may follow it, in milliseconds (25 unless
/// set; a test that writes its input whole uses 0).
void terminal_set_esc_delay(int ms);

/// For tests: what curses holds as shown on the terminal's row `row`
/// (0-based), cell by cell for `n` cells: the character (0 beyond the
/// window) and its look (attributes and colour pair; equal looks, equal
/// colours).
void terminal_shown_row(int row, uint32_t *chars, unsigned long *looks, int n);
