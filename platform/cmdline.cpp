// The options both programs share, read through getopt_long.
#include "platform/cmdline.h"

#include <cstdio>
#include <cstring>

#include "platform/iobus.h"

int cmdline_next(int argc, char **argv, const option *opts, const char *prog, const char *help,
                 CmdlineCommon *common, char *msg, size_t n, int *status) {
  opterr = 0;
  for (;;) {
    int prev = optind ? optind : 1;
    // "+": the options end at the first word that is not one, the COMMAND;
    // ":": a missing value is told apart from an unknown option.
    int id = getopt_long(argc, argv, "+:hVv", opts, nullptr);
    const char *arg = prev < argc ? argv[prev] : "";
    *status = 0;
    switch (id) {
      case CMDLINE_BASE: {
        char why[512];
        if (!cmdline_base(optarg, &common->base, why, sizeof why)) {
          snprintf(msg, n, "%s: %s", prog, why);
          return -2;
        }
        break;
      }
      case CMDLINE_UHS:
        common->uhs = true;
        break;
      case CMDLINE_QUIET:
        common->quiet = true;
        break;
      case 'v':
      case CMDLINE_VERBOSE:
        common->verbose = true;
        break;
      case CMDLINE_RESTORE:
        common->restore = true;
        break;
      case 'h':
      case CMDLINE_HELP:
        snprintf(msg, n, "%s", help);
        *status = 2;
        return -2;
      case 'V':
      case CMDLINE_VERSION:
        snprintf(msg, n, "%s %s\n", prog, ZUNA_VERSION);
        *status = 2;
        return -2;
      case ':':
        snprintf(msg, n, "%s: option %s needs a value (try --help)", prog, arg);
        return -2;
      case '?':
        // optopt names a known option given a value it does not take; it is
        // 0 for a long option that is not known.
        if (optopt != 0 && strncmp(arg, "--", 2) != 0)
          snprintf(msg, n, "%s: unknown option '-%c' (try --help)", prog, optopt);
        else if (optopt != 0 && strncmp(arg, "--", 2) == 0 && strchr(arg, '='))
          snprintf(msg, n, "%s: option %.*s takes no value", prog,
                   static_cast<int>(strchr(arg, '=') - arg), arg);
        else
          snprintf(msg, n, "%s: unknown option '%s' (try --help)", prog, arg);
        return -2;
      default:
        return id;
    }
  }
}

int cmdline_base(const char *value, uint16_t *base, char *why, size_t n) {
  if (parse_lpt_base(value, base)) return 1;
  snprintf(why, n, "--base '%s' is not one of 0x378, 0x3BC, 0x278", value);
  return 0;
}

int cmdline_exit(int rc, const char *msg) {
  if (rc == 2) {
    fputs(msg, stdout);
    return 0;
  }
  fprintf(stderr, "%s\n", msg);
  return 2;
}
