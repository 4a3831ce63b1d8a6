// F5 with files to convert: one question for the batch (how many, at which
// rate, how much, whether it fits; convert, at the highest rate that fits,
// leave them out, or cancel), and the screen's side of the conversions while
// the batch goes: the progress window's converting line, the window while the
// link waits, Esc stopping them.
#pragma once

#include <cstdint>

class Conversions;
class UploadBatch;

/// The question's text (%d files, %d kbit/s, %.1f MB, "fits" or "does not
/// fit", the highest rate that fits).
extern const char CONVERT_QUESTION[];

enum ConvertAnswer { CONVERT_GO, CONVERT_LEAVE_OUT, CONVERT_CANCEL };
/// Asks about the files of the batch (each row in the place of the file it
/// replaces): the answer; with CONVERT_GO the rate is set for the batch.
int ask_convert(UploadBatch &b);

/// The screen's hooks for the conversions `c` of F5, or (null) back to the
/// plain progress window.
void screen_conversion_hooks(Conversions *c);
