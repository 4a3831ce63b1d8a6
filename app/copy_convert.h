// F5 with files to convert: one question for the batch (how many, at which
// rate, how much, whether it fits; convert, at the highest rate that fits,
// leave them out, or cancel), and the screen's side of the conversions while
// the batch goes: the progress window's converting line, the window while the
// link waits, Esc stopping them.
#pragma once

#include <cstdint>

class ConvertedSource;

/// One file of the batch for the question: its player name, the blocks of the
/// player file it replaces (-1 for none), and either its converted source or
/// its size.
struct AskedFile {
  const char *name;
  int replaced_blocks;
  const ConvertedSource *conv;  // null: a file that goes as it is, of `bytes`
  int64_t bytes;
};

/// The question's text (%d files, %d kbit/s, %.1f MB, "fits" or "does not
/// fit", the highest rate that fits).
extern const char CONVERT_QUESTION[];

enum ConvertAnswer { CONVERT_GO, CONVERT_LEAVE_OUT, CONVERT_CANCEL };
/// Asks about the `n` files of the batch (those with `conv` converted): the
/// answer; with CONVERT_GO the rate is set for the batch.
int ask_convert(const AskedFile *files, int n);

/// The screen's hooks for the conversions of F5 (on), or back to the plain
/// progress window (off).
void screen_conversion_hooks(bool on);
