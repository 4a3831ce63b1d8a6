// The command line of zuna-emu: which image, which port, which timing, which faults.
#pragma once

#include <cstddef>
#include <cstdint>

#include "emulator/player.h"
#include "platform/cmdline.h"

/// Room for any message of emu_parse_options, the help text included.
constexpr size_t EMU_MESSAGE_MAX = 2048;

/// zuna-emu's settings after parsing.
struct EmuOptions {
  char image[4096] = "";    // the flash image file
  uint16_t base = 0x378;    // LPT base the player hangs on: --base, else 0x378
  bool real_timing = true;  // false: --timing instant
  EmuFaults faults;         // every --fault, combined
  CmdlineCommon common;     // the shared options; common.base 0: a command detects
  int command = 0;          // index in argv of the COMMAND, 0 for none
};

/// The text --help prints.
extern const char *const EMU_HELP;

/// Parses zuna-emu's options (they end at the first other word, the COMMAND)
/// into `o`: 1 ready to run (without a COMMAND and an --image, the default
/// image's directory created, its path in `o->image`; with a COMMAND the
/// image stays "" until one is named); 0 a bad option or value, with
/// a one-line message without newline in `err` for stderr; 2 --help or
/// --version, with the text for stdout in `err`.
int emu_parse_options(int argc, char **argv, EmuOptions *o, char *err, size_t n);

/// zuna-emu's own options (--image, --timing, --fault), ending in a null
/// entry: taken after the COMMAND too, among the command's own.
extern const option EMU_OPTIONS[];
/// Takes zuna-emu's own option `id` (of EMU_OPTIONS) with its `value` into
/// `o`: 1, else 0 with the reason in `why` ("--timing 'x' is neither ...").
int emu_take_option(int id, const char *value, EmuOptions *o, char *why, size_t n);

/// Puts the default image path in `path`: $XDG_DATA_HOME/zuna/player.img, else
/// ~/.local/share/zuna/player.img, creating its directory. 1 on success; else 0
/// with the reason in `why`.
int emu_default_image(char *path, size_t size, char *why, size_t n);
