// The command line's conversion on the way in: the options of put, sync and
// info, the progress line while the link waits for a conversion, and the rate
// that fits a batch.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/cli_commands.h"
#include "app/cli_progress.h"
#include "app/convert_up.h"
#include "app/json_out.h"
#include "app/upload_batch.h"
#include "audio/encode.h"
#include "audio/mp3gain.h"

namespace {

// Installed by cli_convert_begin as the conversion wait hook: it passes the song and its fraction
// to the progress line and returns 1 every time.
int cli_wait(const char *name, double fraction) {
  cli_progress_converting(name, fraction);
  return 1;
}

}  // namespace

int cli_convert_option(int c, const char *arg, ConvertChoice *choice) {
  if (c == OPT_NO_CONVERT) choice->refuse = true;
  char why[160];
  // A level that parses falls through to the bitrate test below, which returns CLI_OK for it. A
  // missing argument reaches the parser as an empty string, not as null.
  if (c == OPT_LEVEL && !convert_parse_level(arg ? arg : "", choice, why, sizeof why))
    return cli_usage("%s", why);
  if (c != OPT_BITRATE) return CLI_OK;
  if (!convert_parse_bitrate(arg ? arg : "", choice, why, sizeof why)) return cli_usage("%s", why);
  return CLI_OK;
}

void cli_convert_begin() {
  set_conversion_wait_hook(cli_wait);
}

bool cli_settle(UploadBatch *batch, const std::function<bool(bool say)> &plan,
                const std::function<std::vector<size_t>()> &chosen, bool *left_out) {
  // Called by settle for a row it cannot measure; setting g_cli_failed lets the rest of the batch
  // go on while the command still ends with 1.
  auto failed = [left_out](const UploadRow &, const char *why) {
    cli_say_host("%s: not copied", why);
    g_cli_failed = true;
    if (left_out) *left_out = true;
  };
  return batch->settle(plan, chosen, failed);
}

// A null `c` means the song is not a ConvertedSource, so its gain is counted in whole steps on the
// row; a non-empty `as_is` is then the reason no gain applies. A converted song without a level
// gives "", whatever the row's own fields say.
std::string cli_gain_words(const UploadRow &r) {
  char words[160];
  const auto *c = dynamic_cast<const ConvertedSource *>(r.source.get());
  if (c && c->levelled)
    snprintf(words, sizeof words, "gain %+.1f dB", c->gain_db);
  else if (!c && r.levelled && !r.as_is.empty())
    snprintf(words, sizeof words, "gain not changed: %s", r.as_is.c_str());
  else if (!c && r.levelled)
    snprintf(words, sizeof words, "gain %+.1f dB%s%s", r.gain_steps * MP3_GAIN_STEP_DB,
             r.held ? ", held by " : "", r.held ? r.held : "");
  else
    return "";
  return words;
}

std::string cli_converted_note(const UploadRow &r) {
  // Above 0 only for a converted song; `source` must be set here, as it is dereferenced unchecked.
  const int kbps = r.source->ConvertsAt();
  const std::string gain = cli_gain_words(r);
  char note[300];
  if (kbps > 0)
    snprintf(note, sizeof note, " (converted from %s at %d kbit/s%s%s)", r.pc_name.c_str(), kbps,
             gain.empty() ? "" : ", ", gain.c_str());
  else if (!gain.empty())
    snprintf(note, sizeof note, " (%s)", gain.c_str());
  else
    return "";
  return note;
}

void cli_json_gain(JsonOut &j, const UploadRow &r) {
  const auto *c = dynamic_cast<const ConvertedSource *>(r.source.get());
  if (c && c->levelled)
    j.thousandths("gain_db", std::lround(c->gain_db * 1000));
  else if (!c && r.levelled && r.as_is.empty())
    j.thousandths("gain_db", std::lround(r.gain_steps * MP3_GAIN_STEP_DB * 1000));
  else
    j.null("gain_db");
  // Follows a null "gain_db", so that a reader can tell a song the level cannot change from one
  // with no level.
  if (!c && r.levelled && !r.as_is.empty()) j.string("gain_unchanged", r.as_is);
}
