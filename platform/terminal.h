// The ncursesw terminal backend. Only terminal-ncurses.cpp includes curses.
#pragma once

#include <cstddef>
#include <cstdio>

/// Checks that standard input and output are terminals, starts curses and
/// installs the terminal as the console backend. 1 on success; else 0 with a
/// one-line reason in `why`.
int terminal_start(char *why, size_t n);

/// The same on the given terminal streams (benchmarks use a pseudo-terminal).
int terminal_start_on(FILE *in, FILE *out, char *why, size_t n);
