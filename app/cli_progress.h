// The command line's progress line: on a terminal, one line on stderr
// rewritten in place before each block, driven by the link's progress hook.
#pragma once

#include <string>

/// Starts a batch of `blocks` 32 KB blocks; shows the line only when `shown`.
void cli_progress_start(long blocks, bool shown);
/// The file the next blocks belong to (CP437 name).
void cli_progress_file(const char *name);
/// While the link waits for the conversion of `name` (CP437), `fraction`
/// done: the line says so instead of the blocks.
void cli_progress_converting(const char *name, double fraction);
/// Ends the batch: the line is cleared and the hook set back to none.
void cli_progress_end();
/// The line shown: the CP437 `name` then `tail` (the figures), in UTF-8, kept
/// within `columns` - 1 characters so that the terminal never wraps it. A
/// name too long is cut and ends with "...".
std::string cli_progress_line(const char *name, const char *tail, int columns);
