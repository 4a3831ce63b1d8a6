// The config command: each setting in effect, as a line of the settings
// file, and where it came from.
#include <cstdio>
#include <string>

#include "app/cli.h"
#include "app/cli_commands.h"
#include "app/convert_up.h"
#include "app/settings.h"

int cli_config(int argc, char **argv) {
  // The options that stand for settings, as the commands that use them take them.
  static const option opts[] = {{"bitrate", required_argument, nullptr, OPT_BITRATE},
                                {"keep-tags", no_argument, nullptr, 'K'},
                                {"help", no_argument, nullptr, 'h'},
                                {nullptr, 0, nullptr, 0}};
  int status = CLI_OK;
  ConvertChoice choice;
  char why[64];
  for (int c; (c = cli_next_option(argc, argv, ":h", opts, &status)) != -1;) {
    if (c == -2) return status;
    if (c == 'K') settings_option(SETTING_KEEP_TAGS, "--keep-tags", "yes", why, sizeof why);
    if ((status = cli_convert_option(c, optarg, &choice)) != CLI_OK) return status;
  }
  if (optind < argc) return cli_usage("unexpected argument '%s'", argv[optind]);
  const std::string &path = settings_path();
  if (path.empty())
    printf("# no settings file: HOME is not set\n");
  else
    printf("# settings file: %s%s\n", path.c_str(), settings_found() ? "" : " (there is none)");
  for (int i = 0; i < SETTING_COUNT; i++) {
    const SettingId id = static_cast<SettingId>(i);
    const Setting s = setting_entry(id);
    std::string from = "default";
    if (s.source == SOURCE_FILE) from = path + ":" + std::to_string(s.line);
    if (s.source == SOURCE_OPTION) from = std::string("option ") + s.option;
    printf("%-11s = %-7s # %s\n", setting_key(id), setting_words(id, s.value).c_str(),
           from.c_str());
  }
  return cli_outcome();
}
