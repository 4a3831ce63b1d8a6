// The command line's conversion on the way in: the options of put, sync and
// info, the progress line while the link waits for a conversion, and the rate
// that fits a batch.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/cli_commands.h"
#include "app/cli_progress.h"
#include "app/convert_up.h"
#include "audio/encode.h"

namespace {

int cli_wait(const char *name, double fraction) {
  cli_progress_converting(name, fraction);
  return 1;
}

}  // namespace

int cli_convert_option(int c, const char *arg) {
  if (c == OPT_NO_CONVERT) g_convert.refuse = true;
  if (c != OPT_BITRATE) return CLI_OK;
  char why[160];
  if (!convert_parse_bitrate(arg ? arg : "", why, sizeof why)) return cli_usage("%s", why);
  return CLI_OK;
}

void cli_convert_begin() {
  g_convert = ConvertChoice();
  conversion_end();
  set_conversion_wait_hook(cli_wait);
}

void cli_convert_refresh(std::vector<CliSong> *songs) {
  for (CliSong &s : *songs) {
    auto *c = dynamic_cast<ConvertedSource *>(s.source.get());
    if (!c) continue;
    s.bytes = c->size;
    for (int i = 0; i < 4; i++) s.property[i] = c->head[3 - i];
  }
}

bool cli_convert_fit(std::vector<CliSong> *songs, const std::function<bool(bool)> &fits) {
  if (conversion_count() == 0 || !g_convert.fit) {
    cli_convert_refresh(songs);
    return fits(true);
  }
  for (int i = mp3_rate_count - 1; i >= 0; i--) {
    conversion_set_rate(mp3_rates[i]);
    cli_convert_refresh(songs);
    if (fits(false)) return true;
  }
  // Not even the lowest rate: said as the lowest rate's shortfall.
  return fits(true);
}

void cli_convert_start(const std::vector<const CliSong *> &sent, const std::vector<CliSong> &all) {
  for (const CliSong &s : all) {
    auto *c = dynamic_cast<ConvertedSource *>(s.source.get());
    if (!c) continue;
    bool goes = false;
    for (const CliSong *t : sent) goes = goes || t->source.get() == c;
    if (!goes) conversion_skip(*c);
  }
  conversion_start();
}

std::string cli_converted_note(const CliSong &s) {
  if (!dynamic_cast<ConvertedSource *>(s.source.get())) return "";
  char note[160];
  snprintf(note, sizeof note, " (converted from %s at %d kbit/s)", s.pc_name.c_str(),
           conversion_rate());
  return note;
}
