// The command line's check and salvage: what is on the player read back and
// judged, and the files of a lost directory found again.
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli_commands.h"
#include "app/cli_progress.h"
#include "app/json_out.h"
#include "audio/probe.h"
#include "devicelink/crio.h"
#include "devicelink/salvage.h"
#include "platform/cp437.h"
#include "session/devlist.h"
#include "session/session.h"

namespace {

// What the player makes of a file whose blocks are sound: "ok 3:38 128k"
// for a stream it plays, else why not, and the probe in `*probe` (`*plays`
// whether it plays). The exit status does not hang on it.
std::string stream_verdict(const std::vector<uint8_t> &bytes, AudioProbe *probe, bool *plays) {
  AudioProbe &p = *probe;
  const int probed = audio_probe_bytes(bytes.data(), bytes.size(), &p);
  *plays = probed && p.verdict == VERDICT_PLAYS;
  char t[16], out[192];
  if (!probed)
    snprintf(out, sizeof out, "blocks sound, not probed: %s", p.reason);
  else if (p.verdict == VERDICT_PLAYS)
    snprintf(out, sizeof out, "ok %s %dk", audio_time_text(p.ms, t, sizeof t), p.kbps);
  else if (p.format == AUDIO_NONE)
    snprintf(out, sizeof out, "blocks sound, not an MPEG audio stream");
  else
    snprintf(out, sizeof out, "blocks sound, %s", p.reason);
  return out;
}

}  // namespace

int cli_check(int argc, char **argv) {
  static const option opts[] = {
      CLI_JSON_OPTION, {"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
  int status = CLI_OK;
  bool json = false;
  for (int c; (c = cli_next_option(argc, argv, ":h", opts, &status)) != -1;) {
    if (c == -2) return status;
    if (c == OPT_JSON) json = true;
  }
  if (optind < argc) return cli_usage("unexpected argument '%s'", argv[optind]);
  if ((status = cli_connect()) != CLI_OK) return status;
  JsonOut j(stdout);
  char why[256];
  const bool dir_ok = WUBO_check_dir(why, sizeof why);
  if (!dir_ok) g_cli_failed = true;
  if (json) {
    j.begin_object();
    j.begin_object("directory");
    j.boolean("ok", dir_ok);
    if (!dir_ok) j.string("reason", why);
    j.end_object();
    j.begin_array("files");
  } else {
    printf("directory: %s\n", dir_ok ? "ok" : why);
  }
  const int rows = dev_rows();
  long blocks = 0;
  for (int i = 0; i < rows; i++) blocks += static_cast<long>(size_align[i]);
  cli_progress_start(blocks, cli_progress_shown());
  for (int i = 0; i < rows; i++) {
    std::string shown = cp437_to_utf8(name[i]);
    if (cli_stopped(name[i])) break;
    cli_progress_file(name[i]);
    char report[512];
    std::vector<uint8_t> bytes;
    int wrong = WUBO_check_file(i, report, sizeof report, &bytes);
    if (wrong != 0) g_cli_failed = true;
    // Between progress lines: the line is cleared first.
    fprintf(stderr, "%s", cli_progress_shown() ? "\r\x1b[K" : "");
    AudioProbe p;
    bool plays = false;
    const std::string said = wrong == 0  ? stream_verdict(bytes, &p, &plays)
                             : wrong > 0 ? std::string(report)
                                         : std::string(last_error);
    if (json) {
      // Sound blocks: what the player makes of them; else what is wrong.
      j.begin_object();
      j.number("number", i + 1);
      j.string("name", shown);
      j.boolean("sound", wrong == 0);
      if (wrong == 0) j.boolean("plays", plays);
      if (plays) {
        j.thousandths("seconds", p.ms);
        j.number("kbps", p.kbps);
      }
      j.string(wrong == 0 ? "verdict" : wrong > 0 ? "report" : "error", said);
      j.end_object();
    } else {
      printf("%s: %s\n", shown.c_str(), said.c_str());
    }
    fflush(stdout);
  }
  cli_progress_end();
  const int outcome = cli_outcome();
  if (json) {
    j.end_array();
    j.boolean("ok", outcome == CLI_OK);
    j.end();
  }
  return outcome;
}

int cli_salvage(int argc, char **argv) {
  static const option opts[] = {{"yes", no_argument, nullptr, 'y'},
                                {"help", no_argument, nullptr, 'h'},
                                {nullptr, 0, nullptr, 0}};
  int status = CLI_OK;
  g_cli_salvage.on = true;
  for (int c; (c = cli_next_option(argc, argv, ":yh", opts, &status)) != -1;) {
    if (c == -2) return status;
    if (c == 'y') g_cli_salvage.yes = true;
  }
  if (optind < argc) return cli_usage("unexpected argument '%s'", argv[optind]);
  // Finding the player loads its directory: a damaged one is salvaged there.
  cli_progress_start(SALVAGE_BLOCKS, cli_progress_shown());
  cli_progress_file("Rio blocks");
  status = cli_connect();
  cli_progress_end();
  if (status != CLI_OK) return status;
  if (!g_cli_salvage.asked) {
    cli_say("the player's directory is sound: nothing to salvage");
    return CLI_OK;
  }
  for (int i = 0; i < dev_rows(); i++) printf("%s\n", cp437_to_utf8(name[i]).c_str());
  return CLI_OK;
}
