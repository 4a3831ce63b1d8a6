// zuna-emu's options, parsed by getopt_long from a table.
#include "emulator/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cmdline.h"
#include "platform/statefile.h"

// Turns argv into an EmuOptions. emu_parse_options resets the record, draws options from
// cmdline_next until the words run out or a COMMAND begins, and passes each returned id to
// emu_take_option, which checks the value and stores it. Only after that loop are the base and the
// command index settled, and the default image path is built just when neither an image nor a
// COMMAND was given. Error text travels up through caller buffers, gaining a prefix on the way.
// Parsing relies on getopt's globals optind and optarg, so two parses must not overlap.
const char *const EMU_HELP =
    "Usage: zuna-emu [OPTION]... [COMMAND [ARG]...]\n"
    "Zuna, the Rio PMP300 file manager, with an emulated player on a virtual parallel port.\n"
    "Without COMMAND the full-screen program starts; with one, the command runs\n"
    "without the screen (ls, get, put, rm, order, format, sync, fill, check,\n"
    "salvage, info, config; COMMAND --help).\n"
    "\n"
    "  --image FILE    the player's flash image, created and formatted when missing\n"
    "                  (default $XDG_DATA_HOME/zuna/player.img, else\n"
    "                  ~/.local/share/zuna/player.img)\n"
    "  --base ADDR     LPT base of the player: 0x378, 0x3BC or 0x278 (default 0x378);\n"
    "                  a command then uses that port without detection\n"
    "  --timing MODE   instant: always ready at once; real: the speed of the real\n"
    "                  player on a 1999 PC (default real)\n"
    "  --fault SPEC    inject a fault; may be repeated. SPEC is one of:\n"
    "                    unplugged      no player on the port\n"
    "                    never-ready    the player never becomes ready\n"
    "                    flaky:N        every Nth block attempt times out\n"
    "                    die-after:N    the player stops answering after N port accesses\n"
    "                    corrupt-dir    the directory reads with a broken checksum\n"
    "                    cut:K          power is cut during the Kth erase or program\n"
    "                    noise:N        one bit of every Nth byte read from the player flips\n"
    "                    weak:B         32K block B keeps nothing programmed into "
    "it\n" CMDLINE_COMMON_HELP;

namespace {

// Positive ids cannot collide with the -1 and -2 that end the loop in emu_parse_options.
enum OptId { OPT_IMAGE = 1, OPT_TIMING, OPT_FAULT };

// clang-format off
#define EMU_OWN_OPTIONS                                  \
  {"image", required_argument, nullptr, OPT_IMAGE},      \
  {"timing", required_argument, nullptr, OPT_TIMING},    \
  {"fault", required_argument, nullptr, OPT_FAULT}
// clang-format on

const option OPTIONS[] = {EMU_OWN_OPTIONS, CMDLINE_COMMON_OPTIONS};

}  // namespace

// The macro holds no terminator so that other entries can follow it; the null entry getopt_long
// needs is added here.
const option EMU_OPTIONS[] = {EMU_OWN_OPTIONS, {nullptr, 0, nullptr, 0}};

int emu_take_option(int id, const char *value, EmuOptions *o, char *why, size_t n) {
  char fault[256];
  switch (id) {
    case OPT_IMAGE:
      if (value[0] == '\0') {
        snprintf(why, n, "--image needs a file name");
        return 0;
      }
      // The longest name accepted is 4095 bytes, leaving room for the terminating null. Without
      // this test snprintf would cut the name and point at a different file.
      if (strlen(value) >= sizeof o->image) {
        snprintf(why, n, "--image: file name too long");
        return 0;
      }
      snprintf(o->image, sizeof o->image, "%s", value);
      return 1;
    case OPT_TIMING:
      if (strcmp(value, "instant") != 0 && strcmp(value, "real") != 0) {
        snprintf(why, n, "--timing '%s' is neither 'instant' nor 'real'", value);
        return 0;
      }
      o->real_timing = strcmp(value, "real") == 0;
      return 1;
    case OPT_FAULT:
      if (!emu_parse_fault(value, &o->faults, fault, sizeof fault)) {
        snprintf(why, n, "--fault: %s", fault);
        return 0;
      }
      return 1;
    // An id without a case counts as taken and changes nothing, so a new entry in EMU_OWN_OPTIONS
    // needs its case here too.
    default:
      return 1;
  }
}

int emu_default_image(char *path, size_t size, char *why, size_t n) {
  char dir[4096];
  const char *xdg = getenv("XDG_DATA_HOME");
  const char *home = getenv("HOME");
  int len;
  // A relative XDG_DATA_HOME is to be ignored.
  if (xdg && xdg[0] == '/') {
    len = snprintf(dir, sizeof dir, "%s/zuna", xdg);
  } else if (home && home[0] == '/') {
    len = snprintf(dir, sizeof dir, "%s/.local/share/zuna", home);
  } else {
    snprintf(why, n, "no place for the player image (HOME is not set); use --image FILE");
    return 0;
  }
  // snprintf returns the length it wanted, so a result of sizeof dir or more means a cut path.
  // This must come before host_make_dirs, which would otherwise create the wrong directory.
  if (len < 0 || static_cast<size_t>(len) >= sizeof dir) {
    snprintf(why, n, "the data directory path is too long; use --image FILE");
    return 0;
  }
  if (!host_make_dirs(dir, why, n)) return 0;
  len = snprintf(path, size, "%s/player.img", dir);
  // A dir that fitted can still fail here: 4090 characters plus the 11 of "/player.img" make 4101,
  // too many for a 4096-byte path.
  if (len < 0 || static_cast<size_t>(len) >= size) {
    snprintf(why, n, "the data directory path is too long; use --image FILE");
    return 0;
  }
  return 1;
}

int emu_parse_options(int argc, char **argv, EmuOptions *o, char *err, size_t n) {
  *o = EmuOptions();
  // Zero rather than 1 makes GNU getopt reinitialise its hidden scanning state, so a second parse
  // in one process starts afresh.
  optind = 0;
  for (;;) {
    int status = 0;
    int id = cmdline_next(argc, argv, OPTIONS, "zuna-emu", EMU_HELP, &o->common, err, n, &status);
    if (id == -1) break;
    if (id == -2) return status;
    char why[512];
    if (!emu_take_option(id, optarg, o, why, sizeof why)) {
      snprintf(err, n, "zuna-emu: %s", why);
      return 0;
    }
  }
  // Zero means no --base, so the 0x378 from EmuOptions stays.
  if (o->common.base) o->base = o->common.base;
  // argv[0] is the program's name, which leaves index 0 free to mean no COMMAND.
  o->command = optind < argc ? optind : 0;
  // A command's own words may still name the image: its default is found
  // when the player is reached.
  if (!o->image[0] && !o->command) {
    char why[512];
    if (!emu_default_image(o->image, sizeof o->image, why, sizeof why)) {
      snprintf(err, n, "zuna-emu: %s", why);
      return 0;
    }
  }
  return 1;
}
