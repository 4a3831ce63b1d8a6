// The command line's music: `info`, what the probe finds in PC files, with
// no player needed.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli_commands.h"
#include "app/convert_up.h"
#include "app/folder_info.h"
#include "app/json_out.h"
#include "app/settings.h"
#include "app/upload_plan.h"
#include "audio/convert.h"
#include "audio/loudness.h"
#include "audio/names.h"
#include "audio/probe.h"
#include "audio/tags.h"
#include "platform/dos.h"
#include "platform/hostfs.h"
#include "platform/process.h"

namespace {

// "Ann - Intro (Live)", the parts there are.
std::string tag_line(const AudioTags &t) {
  std::string s = t.artist;
  if (t.title[0]) s += (s.empty() ? "" : " - ") + std::string(t.title);
  if (t.album[0]) s += (s.empty() ? "(" : " (") + std::string(t.album) + ")";
  return s;
}

// What info says of one file.
struct InfoFacts {
  std::string error;  // the file could not be probed: why (said on stderr)
  AudioProbe p;
  // The format line: its name and figures, the probe's where it found
  // audio, else TagLib's for a format only the ffmpeg program decodes.
  char format[32] = "";  // "" when there is no line
  long rate = 0;
  int channels = 0, kbps = 0, vbr = 0;
  long long ms = 0;
  bool has_tags = false;
  AudioTags tags;
  bool audio_part = false;  // an MPEG stream with tags around its audio
  const char *verdict = "";
  std::string reason;
  bool converts = false;
  bool becomes_ok = false;
  std::string becomes;    // what an upload makes of it, or why nothing
  bool measured = false;  // `loud` holds its loudness
  SongLoudness loud{};
};

// The probe of one file: false when it cannot be probed (said on stderr).
// `loudness`: the song's loudness measured where the library index does
// not know it yet (else only what the index knows is said).
bool probe_info(const char *arg, const ConvertChoice &choice, bool loudness, InfoFacts *f) {
  std::string real, dos_file;
  char why[600];
  if (!host_realpath(arg, &real, why, sizeof why))
    f->error = why;
  else if (dos::dos_path(real.c_str(), &dos_file) != 0)
    f->error = std::string(arg) + ": not a file";
  else if (!audio_probe_file(dos_file.c_str(), &f->p))
    f->error = std::string(arg) + ": " + f->p.reason;
  if (!f->error.empty()) {
    cli_say_host("%s", f->error.c_str());
    return false;
  }
  const std::string shown = dos_file.substr(dos_file.find_last_of("/\\") + 1);
  audio_judge_by_name(&f->p, shown.c_str());
  const AudioProbe &p = f->p;
  // A tag that names none of these (an encoder's alone) says nothing here;
  // a file that is no song (not named as music, not beginning as audio) has
  // none of its own: a tag further in is that of a song it holds.
  const bool song = p.format != AUDIO_NONE || audio_named_as_music(shown.c_str());
  f->has_tags = song && audio_read_tags(dos_file.c_str(), &f->tags) && !tag_line(f->tags).empty();
  f->audio_part = p.format == AUDIO_MPEG && (p.audio_start > 0 || p.audio_end < p.size);
  // What an upload would send instead: a file the probe finds no audio in
  // converts when it is named as a format the ffmpeg program reads.
  f->converts = upload_converts(p, shown.c_str());
  if (p.format != AUDIO_NONE) {
    audio_format_name(&p, f->format, sizeof f->format);
    f->rate = p.rate;
    f->channels = p.channels;
    f->kbps = p.kbps;
    f->vbr = p.vbr;
    f->ms = p.ms;
  } else if (f->converts && f->tags.format[0] && f->tags.rate > 0) {
    snprintf(f->format, sizeof f->format, "%s", f->tags.format);
    f->rate = f->tags.rate;
    f->channels = f->tags.channels;
    f->kbps = f->tags.kbps;
    f->ms = f->tags.ms;
  }
  // A file to convert is decoded whole: one cut short or damaged does not.
  char damage[256];
  if (f->converts && !choice.refuse &&
      conversion_damaged(dos_file.c_str(), shown.c_str(), p, damage, sizeof damage)) {
    f->converts = false;
    f->verdict = "damaged";
    f->reason = damage;
    return true;
  }
  check_signals();
  if (f->converts && p.verdict == VERDICT_NOT_AUDIO) {
    f->verdict = audio_verdict_name(VERDICT_CONVERT);
    f->reason = "a format only the ffmpeg program reads";
  } else {
    f->verdict = audio_verdict_name(p.verdict);
    f->reason = p.reason;
  }
  // The loudness of what decodes: a song that plays or converts.
  const int kind = convert_kind_for(&p, shown.c_str());
  if (kind >= 0 && (p.verdict == VERDICT_PLAYS || f->converts)) {
    char why_loud[256];
    f->measured =
        loudness ? audio_loudness(dos_file.c_str(), kind, 1, &f->loud, why_loud, sizeof why_loud)
                 : audio_loudness_known(dos_file.c_str(), &f->loud);
  }
  if (f->converts) {
    char becomes[512];
    if (choice.refuse) {
      f->becomes = "--no-convert refuses it";
    } else if (conversion_describe(dos_file.c_str(), shown.c_str(), p, choice.kbps, becomes,
                                   sizeof becomes)) {
      f->becomes_ok = true;
      f->becomes = becomes;
    } else {
      f->becomes = becomes;
    }
  }
  return true;
}

void print_info(const char *arg, const InfoFacts &f) {
  const AudioProbe &p = f.p;
  printf("%s\n", arg);
  char time[16];
  if (f.format[0]) {
    printf("  format:  %s, %ld Hz, %s", f.format, f.rate,
           f.channels == 1   ? "mono"
           : f.channels == 2 ? "stereo"
                             : "");
    if (f.channels > 2) printf("%d channels", f.channels);
    if (f.kbps > 0) printf(", %d kbit/s%s", f.kbps, f.vbr ? " (variable)" : "");
    printf(", %s\n", audio_time_text(f.ms, time, sizeof time));
  }
  if (f.has_tags) printf("  tags:    %s\n", tag_line(f.tags).c_str());
  if (f.measured) {
    char loud[64];
    loudness_text(f.loud, loud, sizeof loud);
    printf("  loudness: %s\n", loud);
  }
  if (f.audio_part)
    printf("  audio:   bytes %llu to %llu of %llu; the tags around them stay on the PC\n",
           (unsigned long long)p.audio_start, (unsigned long long)p.audio_end,
           (unsigned long long)p.size);
  if (!f.reason.empty())
    printf("  verdict: %s: %s\n", f.verdict, f.reason.c_str());
  else
    printf("  verdict: %s\n", f.verdict);
  if (f.converts) printf("  becomes: %s%s\n", f.becomes_ok ? "" : "nothing: ", f.becomes.c_str());
}

// The same as one object of info --json's "files".
void info_json(JsonOut &j, const char *arg, const InfoFacts &f) {
  const AudioProbe &p = f.p;
  j.begin_object();
  j.string("file", arg);
  if (!f.error.empty()) {
    j.string("error", f.error);
    j.end_object();
    return;
  }
  if (f.format[0]) {
    j.string("format", f.format);
    j.number("rate", f.rate);
    j.number("channels", f.channels);
    if (f.kbps > 0) j.number("kbps", f.kbps);
    j.boolean("vbr", f.vbr);
    j.thousandths("seconds", f.ms);
  }
  if (f.has_tags) {
    j.begin_object("tags");
    j.string("artist", f.tags.artist);
    j.string("title", f.tags.title);
    j.string("album", f.tags.album);
    j.end_object();
  }
  if (f.audio_part) {
    j.begin_object("audio");
    j.number("start", static_cast<long long>(p.audio_start));
    j.number("end", static_cast<long long>(p.audio_end));
    j.number("size", static_cast<long long>(p.size));
    j.end_object();
  }
  if (f.measured && f.loud.lufs > LOUDNESS_FLOOR) {
    j.begin_object("loudness");
    j.thousandths("lufs", std::llround(f.loud.lufs * 10) * 100);
    j.thousandths(f.loud.true_peak ? "peak_dbtp" : "peak_dbfs",
                  std::llround(f.loud.peak_db * 10) * 100);
    j.end_object();
  }
  j.string("verdict", f.verdict);
  if (!f.reason.empty()) j.string("reason", f.reason);
  if (f.converts) j.string(f.becomes_ok ? "becomes" : "not_converted", f.becomes);
  j.end_object();
}

}  // namespace

int cli_info(int argc, char **argv) {
  constexpr int OPT_LOUDNESS = 'U';
  static const option opts[] = {{"bitrate", required_argument, nullptr, OPT_BITRATE},
                                {"no-convert", no_argument, nullptr, OPT_NO_CONVERT},
                                {"loudness", no_argument, nullptr, OPT_LOUDNESS},
                                CLI_JSON_OPTION,
                                {"help", no_argument, nullptr, 'h'},
                                {nullptr, 0, nullptr, 0}};
  int status = CLI_OK;
  ConvertChoice choice = convert_choice_from_settings();
  bool json = false, loudness = false;
  for (int c; (c = cli_next_option(argc, argv, ":h", opts, &status)) != -1;) {
    if (c == -2) return status;
    if (c == OPT_JSON) json = true;
    if (c == OPT_LOUDNESS) loudness = true;
    if ((status = cli_convert_option(c, optarg, &choice)) != CLI_OK) return status;
  }
  // Without a player there is no room to fit: a rate is named (the settings
  // file's fit says the default rate here).
  if (choice.fit && setting_entry(SETTING_BITRATE).source == SOURCE_OPTION)
    return cli_usage("info takes --bitrate N, a rate from 32 to 256");
  choice.fit = false;
  // A level in effect measures each song's loudness at its upload anyway:
  // measured here too, so that the upload then finds it known.
  loudness = loudness || choice.level != LEVEL_OFF;
  if (optind >= argc) return cli_usage("no FILE or DIR given");
  // Files first, each said alone; the folders then in one table.
  JsonOut j(stdout);
  if (json) {
    j.begin_object();
    j.begin_array("files");
  }
  std::vector<std::string> dirs, typed;
  for (int i = optind; i < argc; i++) {
    std::string real, dos_dir;
    char why[600];
    if (host_realpath(argv[i], &real, why, sizeof why) && host_is_dir(real.c_str()) &&
        dos::dos_path(real.c_str(), &dos_dir) == 0) {
      dirs.push_back(dos_dir);
      typed.push_back(argv[i]);
    } else {
      InfoFacts f;
      const bool probed = probe_info(argv[i], choice, loudness, &f);
      if (!probed || f.p.verdict != VERDICT_PLAYS) g_cli_failed = true;
      if (json)
        info_json(j, argv[i], f);
      else if (probed)
        print_info(argv[i], f);
    }
  }
  if (json) j.end_array();
  if (!dirs.empty()) {
    // The fit is the player's as it stands; without one the rest is said all the same.
    const bool player = cli_connect() == CLI_OK;
    if (!print_folder_info(dirs, typed, choice.kbps, player, json ? &j : nullptr))
      g_cli_failed = true;
  }
  if (json) j.end();
  return cli_outcome();
}
