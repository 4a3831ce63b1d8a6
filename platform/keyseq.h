// The escape sequences terminals send for their keys, beside what a terminal
// description says: terminals send the common forms whatever TERM names (the
// Linux console, tmux and xterm send "\e[15~" for F5 under TERM=vt100), so
// the screen knows them all. No curses here: the terminal backend adds the
// table to its own and asks the grammar where an unknown sequence ends.
#pragma once

#include <cstddef>

/// A common key sequence and the BIOS scan code of its key (0x3B F1 ... 0x44
/// F10, 0x85 F11, 0x86 F12, the cursor keys' codes). Modified forms (Shift,
/// Alt, Ctrl) of the cursor and editing keys are the same key.
struct KeySequence {
  char bytes[12];
  unsigned char scan;
};

/// The table, built once: VT220/xterm CSI forms with and without modifiers,
/// the SS3 forms, rxvt's and the Linux console's. Sets `*count`.
const KeySequence *common_key_sequences(int *count);

/// F1..F10 as Esc followed by a digit ('1'..'9', '0'), for terminals that
/// send no function keys: the scan code, or 0 for any other character.
unsigned char esc_digit_scan(int ch);

/// Where an escape sequence ends, fed the characters after its Esc one at a
/// time: "\e[" + parameters + intermediates + a final byte (and rxvt's
/// "\e[2$", the Linux console's "\e[[A"), "\eO" + parameters + a final
/// byte. Only '[' and 'O' begin one.
class EscTail {
 public:
  enum Step {
    MORE,  // part of the sequence; more follows
    DONE,  // the sequence's last character
    OUT    // not part of it: the sequence ended before, this is a key of its own
  };
  /// Whether `first` (the character after Esc) begins a sequence.
  static bool begins(int first) { return first == '[' || first == 'O'; }
  explicit EscTail(int first) : kind_(first) {}
  Step feed(int ch);

 private:
  int kind_;
  size_t len_ = 0;  // characters fed after the first
  bool linux_ = false;
};
