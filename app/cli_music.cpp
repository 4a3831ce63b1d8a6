// The command line's music: `info`, what the probe finds in PC files, with
// no player needed.
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli_commands.h"
#include "app/convert_up.h"
#include "app/folder_info.h"
#include "app/settings.h"
#include "app/upload_plan.h"
#include "audio/convert.h"
#include "audio/probe.h"
#include "audio/tags.h"
#include "platform/dos.h"
#include "platform/hostfs.h"

namespace {

// "Ann - Intro (Live)", the parts there are.
std::string tag_line(const AudioTags &t) {
  std::string s = t.artist;
  if (t.title[0]) s += (s.empty() ? "" : " - ") + std::string(t.title);
  if (t.album[0]) s += (s.empty() ? "(" : " (") + std::string(t.album) + ")";
  return s;
}

// The probe of one file, printed: 1 when it plays on the player.
int print_info(const char *arg, const ConvertChoice &choice) {
  std::string real, dos_file;
  char why[600];
  if (!host_realpath(arg, &real, why, sizeof why)) {
    cli_say_host("%s", why);
    return 0;
  }
  if (dos::dos_path(real.c_str(), &dos_file) != 0) {
    cli_say_host("%s: not a file", arg);
    return 0;
  }
  AudioProbe p;
  if (!audio_probe_file(dos_file.c_str(), &p)) {
    cli_say_host("%s: %s", arg, p.reason);
    return 0;
  }
  printf("%s\n", arg);
  char name[32], time[16];
  if (p.format != AUDIO_NONE) {
    printf("  format:  %s, %ld Hz, %s", audio_format_name(&p, name, sizeof name), p.rate,
           p.channels == 1   ? "mono"
           : p.channels == 2 ? "stereo"
                             : "");
    if (p.channels > 2) printf("%d channels", p.channels);
    if (p.kbps > 0) printf(", %d kbit/s%s", p.kbps, p.vbr ? " (variable)" : "");
    printf(", %s\n", audio_time_text(p.ms, time, sizeof time));
  }
  AudioTags t;
  if (audio_read_tags(dos_file.c_str(), &t)) printf("  tags:    %s\n", tag_line(t).c_str());
  if (p.format == AUDIO_MPEG && (p.audio_start > 0 || p.audio_end < p.size))
    printf("  audio:   bytes %llu to %llu of %llu; the tags around them stay on the PC\n",
           (unsigned long long)p.audio_start, (unsigned long long)p.audio_end,
           (unsigned long long)p.size);
  // What an upload would send instead: a file the probe finds no audio in
  // converts when it is named as a format the ffmpeg program reads.
  const std::string shown = dos_file.substr(dos_file.find_last_of("/\\") + 1);
  const bool converts = upload_converts(p, shown.c_str());
  if (converts && p.verdict == VERDICT_NOT_AUDIO)
    printf("  verdict: %s: a format only the ffmpeg program reads\n",
           audio_verdict_name(VERDICT_CONVERT));
  else if (p.reason[0])
    printf("  verdict: %s: %s\n", audio_verdict_name(p.verdict), p.reason);
  else
    printf("  verdict: %s\n", audio_verdict_name(p.verdict));
  if (converts) {
    char becomes[512];
    if (choice.refuse)
      printf("  becomes: nothing: --no-convert refuses it\n");
    else if (conversion_describe(dos_file.c_str(), shown.c_str(), p, choice.kbps, becomes,
                                 sizeof becomes))
      printf("  becomes: %s\n", becomes);
    else
      printf("  becomes: nothing: %s\n", becomes);
  }
  return p.verdict == VERDICT_PLAYS;
}

}  // namespace

int cli_info(int argc, char **argv) {
  static const option opts[] = {{"bitrate", required_argument, nullptr, OPT_BITRATE},
                                {"no-convert", no_argument, nullptr, OPT_NO_CONVERT},
                                {"help", no_argument, nullptr, 'h'},
                                {nullptr, 0, nullptr, 0}};
  int status = CLI_OK;
  ConvertChoice choice = convert_choice_from_settings();
  for (int c; (c = cli_next_option(argc, argv, ":h", opts, &status)) != -1;) {
    if (c == -2) return status;
    if ((status = cli_convert_option(c, optarg, &choice)) != CLI_OK) return status;
  }
  // Without a player there is no room to fit: a rate is named (the settings
  // file's fit says the default rate here).
  if (choice.fit && setting_entry(SETTING_BITRATE).source == SOURCE_OPTION)
    return cli_usage("info takes --bitrate N, a rate from 32 to 256");
  choice.fit = false;
  if (optind >= argc) return cli_usage("no FILE or DIR given");
  // Files first, each said alone; the folders then in one table.
  std::vector<std::string> dirs, typed;
  for (int i = optind; i < argc; i++) {
    std::string real, dos_dir;
    char why[600];
    if (host_realpath(argv[i], &real, why, sizeof why) && host_is_dir(real.c_str()) &&
        dos::dos_path(real.c_str(), &dos_dir) == 0) {
      dirs.push_back(dos_dir);
      typed.push_back(argv[i]);
    } else if (!print_info(argv[i], choice)) {
      g_cli_failed = true;
    }
  }
  if (dirs.empty()) return cli_outcome();
  // The fit is the player's as it stands; without one the rest is said all the same.
  const bool player = cli_connect() == CLI_OK;
  if (!print_folder_info(dirs, typed, choice.kbps, player)) g_cli_failed = true;
  return cli_outcome();
}
