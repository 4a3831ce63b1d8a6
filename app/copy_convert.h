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
/// fit", under a level the songs' gain lines, the highest rate that fits).
extern const char CONVERT_QUESTION[];

enum ConvertAnswer { CONVERT_GO, CONVERT_LEAVE_OUT, CONVERT_CANCEL };
/// Asks about the files of the batch (each row in the place of the file it
/// replaces), saying under a level each song's gain (UploadBatch::set_level
/// made): the answer; with CONVERT_GO the rate is set for the batch.
int ask_convert(UploadBatch &b);

/// The question of a batch that converts nothing, under a level: the files,
/// the level, each song's gain, and whether they go levelled, as they are,
/// or not at all.
extern const char LEVEL_QUESTION[];
enum LevelAnswer { LEVEL_GO, LEVEL_AS_IS, LEVEL_CANCEL };
/// Asks it when a level changes or keeps a song of the batch (LEVEL_GO at
/// once when none): the answer.
int ask_level(UploadBatch &b);

/// The screen's hooks for the conversions `c` of F5, or (null) back to the
/// plain progress window.
void screen_conversion_hooks(Conversions *c);
