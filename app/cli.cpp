// The command line: the program's options, the table of commands with their
// own options and help, finding the player without asking, and the messages
// and exit statuses every command shares.
#include "app/cli.h"

#include <getopt.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli_commands.h"
#include "app/settings.h"
#include "devicelink/crio.h"
#include "platform/cmdline.h"
#include "platform/cp437.h"
#include "platform/hostfs.h"
#include "platform/process.h"
#include "session/detect.h"
#include "session/session.h"
#include "ui/msgbox.h"

const char *const ZUNA_HELP =
    "Usage: zuna [OPTION]... [COMMAND [ARG]...]\n"
    "Zuna, the file manager for the Rio PMP300 on the PC parallel port.\n"
    "Without COMMAND the full-screen program starts; with one, the command runs\n"
    "without the screen (ls, get, put, rm, order, format, sync, fill, check,\n"
    "salvage, info, config; COMMAND --help).\n"
    "\n"
    "  --base ADDR     use the player on LPT base 0x378, 0x3BC or 0x278 without\n"
    "                  detection (default: detection, as at start-up)\n" CMDLINE_COMMON_HELP;

CliOptions g_cli;
bool g_cli_failed = false;
CliSalvage g_cli_salvage;

namespace {

const option ZUNA_OPTIONS[] = {CMDLINE_COMMON_OPTIONS};

const CliCommand *g_command = nullptr;

// Messages of boxes reached through shared code go to stderr, one a line.
void box_to_stderr(const char *message) {
  cli_say("%s", message);
}

}  // namespace

// The session's own questions: restoring a kept directory (yes with
// --restore), looking for the files of a damaged one (yes inside salvage)
// and storing what was found (yes with salvage --yes). Otherwise a terminal
// is asked; without one the answer is no, and the way to say yes is named.
int cli_ask(Question which, const char *question) {
  const bool restore = which == QUESTION_RESTORE_KEPT;
  const bool look = which == QUESTION_LOOK_FOR_FILES;
  if (look) g_cli_salvage.asked = true;
  if ((restore && g_cli.common.restore) || (look && g_cli_salvage.on) ||
      (!restore && !look && g_cli_salvage.yes)) {
    cli_say("%s yes", question);
    return 1;
  }
  if (!host_isatty(0)) {
    // A question of the command itself answered no leaves its work undone.
    if (!restore && !look) g_cli_failed = true;
    cli_say("%s no%s", question,
            restore                              ? " (--restore restores it)"
            : look                               ? " (the salvage command looks for them)"
            : which == QUESTION_DELETE_OLD_FIRST ? " (asked on a terminal; or rm it first)"
                                                 : " (--yes stores it)");
    return 0;
  }
  fprintf(stderr, "\r\x1b[K");
  cli_say("%s", question);
  fprintf(stderr, "%s: [y/N] ", g_cli.prog);
  const bool yes = cli_read_yes();
  if (!yes && !restore && !look) g_cli_failed = true;
  return yes;
}

bool cli_read_yes() {
  char answer[16] = "";
  return fgets(answer, sizeof answer, stdin) && (answer[0] == 'y' || answer[0] == 'Y');
}

int cli_parse_zuna_options(int argc, char **argv, CliOptions *o, int *command, char *msg,
                           size_t n) {
  *o = CliOptions();
  *command = 0;
  optind = 0;
  int status = 0;
  // zuna has no option of its own: every id is a shared one, taken inside.
  if (cmdline_next(argc, argv, ZUNA_OPTIONS, "zuna", ZUNA_HELP, &o->common, msg, n, &status) == -2)
    return status;
  *command = optind < argc ? optind : 0;
  return 1;
}

namespace {

// Writes the message of `format` as one line on stderr, after the program's
// name. Its bytes above 127 are CP437 when `cp437` (the system's texts, as
// names on the player and in the disk panel are), else already UTF-8, which
// the terminal reads. Control bytes stay out of the line.
void say(bool cp437, const char *format, va_list ap) {
  char text[1024];
  vsnprintf(text, sizeof text, format, ap);
  std::string line;
  for (const char *p = text; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x80 && cp437)
      cp437_append_utf8(&line, c);
    else
      line += (c < 0x20 && c != '\n') || c == 0x7F ? '?' : static_cast<char>(c);
  }
  for (size_t at = 0; (at = line.find("\n\n", at)) != std::string::npos;) line.erase(at, 1);
  fprintf(stderr, "%s: %s\n", g_cli.prog, line.c_str());
}

}  // namespace

void cli_say(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  say(true, format, ap);
  va_end(ap);
}

void cli_say_host(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  say(false, format, ap);
  va_end(ap);
}

namespace {

// How a command cut short by signal `sig` says so (nullptr: silently).
const char *stopped_by(int sig) {
  switch (sig) {
    case SIGINT:
      return "interrupted (SIGINT)";
    case SIGTERM:
      return "ended by SIGTERM";
    case SIGHUP:
      return "ended by SIGHUP (the terminal went)";
    case SIGQUIT:
      return "ended by SIGQUIT";
    case SIGPIPE:
      return nullptr;  // its reader went: no one to tell, as for any program
    default:
      return "ended by a signal";
  }
}

}  // namespace

void cli_done(const char *format, const char *name) {
  if (!g_cli.common.verbose) return;
  // The progress line on a terminal is taken off first; it comes back at the
  // next block.
  if (!g_cli.common.quiet && host_isatty(2)) fprintf(stderr, "\r\x1b[K");
  printf(format, cp437_to_utf8(name).c_str());
  printf("\n");
  fflush(stdout);
}

int cli_usage(const char *format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  fprintf(stderr, "%s: %s (try '%s %s --help')\n", g_cli.prog, text, g_cli.prog,
          g_command ? g_command->name : "");
  return CLI_USAGE;
}

namespace {

// 1 when `word` ("--name" or "--name=value") names, in full or by a prefix,
// the long option whose id is `id`.
int names_long_option(const char *word, const option *longopts, int id) {
  size_t len = strcspn(word + 2, "=");
  for (const option *o = longopts; o->name; o++)
    if (o->val == id && strncmp(o->name, word + 2, len) == 0) return 1;
  return 0;
}

const option *g_program_options = nullptr;
int (*g_take_program_option)(int, const char *, char *, size_t) = nullptr;

// The program's shared options, taken after the command too ("put -v DIR")
// as before it: 1, else 0 with the reason in `why`.
int shared_option(int id, const char *value, char *why, size_t n) {
  switch (id) {
    case CMDLINE_BASE:
      return cmdline_base(value, &g_cli.common.base, why, n);
    case CMDLINE_UHS:
      g_cli.common.uhs = true;
      cli_settings_options(g_cli);
      break;
    case CMDLINE_QUIET:
      g_cli.common.quiet = true;
      break;
    case CMDLINE_VERBOSE:
      g_cli.common.verbose = true;
      break;
    case CMDLINE_RESTORE:
      g_cli.common.restore = true;
      break;
  }
  return 1;
}

// 1 when the table `opts` (own entries) has an option named `name`.
bool names(const std::vector<option> &opts, int own, const char *name) {
  for (int i = 0; i < own; i++)
    if (strcmp(opts[i].name, name) == 0) return true;
  return false;
}

}  // namespace

void cli_set_program_options(const option *opts,
                             int (*take)(int id, const char *value, char *why, size_t n)) {
  g_program_options = opts;
  g_take_program_option = take;
}

int cli_next_option(int argc, char **argv, const char *shortopts, const option *longopts,
                    int *status) {
  // The command's options, then the shared ones and the program's own that
  // it does not name itself (--help is its own), and -v unless it has a -v
  // of its own.
  static const option shared[] = {CMDLINE_COMMON_OPTIONS};
  std::vector<option> all;
  for (const option *o = longopts; o->name; o++) all.push_back(*o);
  const int own = static_cast<int>(all.size());
  for (const option *o = shared; o->name; o++)
    if (o->val != CMDLINE_HELP && o->val != CMDLINE_VERSION && !names(all, own, o->name))
      all.push_back(*o);
  const int common_end = static_cast<int>(all.size());
  for (const option *o = g_program_options; o && o->name; o++)
    if (!names(all, own, o->name)) all.push_back(*o);
  all.push_back({nullptr, 0, nullptr, 0});
  const bool own_v = strchr(shortopts, 'v') != nullptr;
  const std::string shorts = std::string(shortopts) + (own_v ? "" : "v");
  int id, at;
  for (;;) {
    at = -1;
    id = getopt_long(argc, argv, shorts.c_str(), all.data(), &at);
    // Told apart by the entry that matched: a command's --verify may have
    // the id 'v' too, and the program's own ids are its own numbers.
    const bool short_v = at < 0 && id == 'v' && !own_v;
    if (at < own && !short_v) break;
    char why[512];
    const bool taken = at >= common_end
                           ? g_take_program_option(id, optarg, why, sizeof why)
                           : shared_option(short_v ? CMDLINE_VERBOSE : id, optarg, why, sizeof why);
    if (!taken) {
      *status = cli_usage("%s", why);
      return -2;
    }
  }
  if (id == -1 || (id != '?' && id != ':' && id != 'h')) return id;
  if (id == 'h') {
    // A command of no arguments has no space after its name.
    printf("Usage: %s %s%s%s\n%s", g_cli.prog, g_command->name, g_command->args[0] ? " " : "",
           g_command->args, g_command->help);
    *status = CLI_OK;
    return -2;
  }
  // getopt moves the arguments it passes over behind the options, and takes
  // a long option as one word: the word before optind. optopt is 0 for a long
  // option not known, else the id of the option at fault.
  const char *word = optind >= 1 && optind <= argc ? argv[optind - 1] : "";
  bool long_form =
      strncmp(word, "--", 2) == 0 && (optopt == 0 || names_long_option(word, all.data(), optopt));
  if (!long_form)
    *status = cli_usage(id == ':' ? "option -%c needs a value" : "unknown option '-%c'", optopt);
  else if (id == ':')
    *status = cli_usage("option %s needs a value", word);
  else if (optopt != 0 && strchr(word, '='))
    *status =
        cli_usage("option %.*s takes no value", static_cast<int>(strchr(word, '=') - word), word);
  else
    *status = cli_usage("unknown option '%s'", word);
  return -2;
}

void cli_settings_options(const CliOptions &o) {
  settings_clear_options();
  char why[64];
  if (o.common.uhs) settings_option(SETTING_LINK, "--uhs", "uhs", why, sizeof why);
}

void cli_say_settings_problems(const char *prog) {
  for (const std::string &p : settings_problems()) fprintf(stderr, "%s: %s\n", prog, p.c_str());
}

namespace {
int (*g_attach)() = nullptr;
}  // namespace

void cli_set_player_hook(int (*attach)()) {
  g_attach = attach;
}

int cli_connect(bool damaged_too) {
  if (g_attach) {
    const int status = g_attach();
    if (status != 0) return status;
  }
  // The chosen link from the first read on: detection's directory read (a
  // block, 1.7 s on the emulated player in normal mode, 0.15 s in UHS) and a
  // salvage's reading of the whole player count too.
  change_link_mode(setting(SETTING_LINK) == LINK_UHS ? 1 : -1);
  if (g_cli.common.base != 0) {
    WUBO_open_port(g_cli.common.base);
    if (!(damaged_too ? WUBO_rio_answers() : WUBO_list_rio())) {
      cli_say("%s", last_error);
      return CLI_NO_PLAYER;
    }
  } else if (!get_rio_add(damaged_too)) {
    cli_say("%s", last_error);
    return CLI_NO_PLAYER;
  }
  return CLI_OK;
}

int cli_run(const CliOptions &o, int argc, char **argv) {
  g_cli = o;
  g_command = nullptr;
  g_cli_failed = false;
  for (const CliCommand *c = cli_commands; c->name; c++)
    if (strcmp(c->name, argv[0]) == 0) g_command = c;
  if (!g_command) {
    fprintf(stderr, "%s: unknown command '%s' (try --help)\n", o.prog, argv[0]);
    return CLI_USAGE;
  }
  set_box_sink(box_to_stderr);
  set_question_hook(cli_ask);
  g_cli_salvage = CliSalvage();
  cli_settings_options(o);
  defer_signals(true);
  opterr = 0;
  optind = 0;
  int status = g_command->run(argc, argv);
  // What the command printed (ls, sync's actions) may be all a script gets:
  // output lost on the way (a full disk, a closed pipe) is a failure.
  errno = 0;
  if ((fflush(stdout) != 0 || ferror(stdout)) && status == CLI_OK) {
    cli_say("write error on standard output: %s", strerror(errno ? errno : EIO));
    status = CLI_FAILED;
  }
  defer_signals(false);
  WUBO_verify_writes(0);
  set_question_hook(nullptr);
  set_box_sink(nullptr);
  // A signal ended the command at a block boundary: its status wins, and
  // the command says it was cut short.
  if (g_signal_pending) {
    if (const char *why = stopped_by(g_signal_pending)) cli_say("%s", why);
    status = 128 + g_signal_pending;
    g_signal_pending = 0;
  }
  return status;
}
