// F5's question and the screen's hooks for the conversions on the way in.
#include "app/copy_convert.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/convert_up.h"
#include "app/mainscreen.h"
#include "app/settings.h"
#include "app/transfer.h"
#include "app/upload_batch.h"
#include "audio/encode.h"
#include "audio/mp3gain.h"
#include "devicelink/progress.h"
#include "platform/console.h"
#include "platform/process.h"
#include "ui/keys.h"
#include "ui/msgbox.h"
#include "ui/progress.h"

const char CONVERT_QUESTION[] =
    "Convert %d %s to MP3 at %d kbit/s? %.1f MB, %s\n"
    "%s[1] Convert\n[2] At %s\n[3] Leave %s out\n(Press [4] to Cancel)";
const char LEVEL_QUESTION[] =
    "Copy %d %s at level %s?\n"
    "%s[1] Copy\n[2] Copy %s as %s\n(Press [3] to Cancel)";

namespace {

// Whether the batch fits at the sizes the sources now have; the MB of the
// converted files in `mb`.
bool batch_fits_now(const UploadBatch &b, double *mb) {
  int64_t converted = 0;
  for (const UploadRow &r : b.rows)
    if (r.source->ConvertsAt() > 0) converted += r.bytes();
  *mb = static_cast<double>(converted) / (1024.0 * 1024.0);
  char why[512];
  return b.fits(why, sizeof why) != 0;
}

Conversions *g_conv = nullptr;  // the conversions the hooks show, while F5 sends

ProgressHook g_window = nullptr;  // the progress routine the conversions' line goes before

// The window's last form: the copy window with or without the converting
// line, or the wait's window. Each is of another height, and a box paints
// only its own rows: at a change the panels are painted again under it, so
// that no edge of the last one is left below.
enum WindowForm { FORM_NONE, FORM_COPY, FORM_COPY_NOTE, FORM_WAIT };
WindowForm g_form = FORM_NONE;

void window_form(WindowForm f) {
  if (g_form != FORM_NONE && f != g_form) {
    draw_background();
    aff_rio_files();
    aff_hd_files();
  }
  g_form = f;
}

// Esc among the keys typed: the conversions stop at once and the upload at
// this block boundary (the other keys are dropped, as a transfer reads none).
bool esc_typed() {
  bool esc = false;
  while (kbhit()) {
    int k = getch();
    if (k == K_ESCAPE) esc = true;
    if (k == 0) getch();  // the second half of an extended key
  }
  if (esc) {
    if (g_conv) g_conv->stop();
    ask_transfer_stop(true);
  }
  return esc;
}

// Before each block: the line of the conversion that runs ahead, then the window.
void refresh_with_conversion(int fait, int afaire) {
  esc_typed();
  double f = 0;
  std::string now = g_conv ? g_conv->now(&f) : "";
  if (now.empty())
    converting_note[0] = 0;
  else
    snprintf(converting_note, sizeof converting_note, "Converting: %.60s %d%%", now.c_str(),
             static_cast<int>(f * 100));
  window_form(now.empty() ? FORM_COPY : FORM_COPY_NOTE);
  g_window(fait, afaire);
}

// While the link waits for a conversion: its window; Esc stops the conversions.
int screen_wait(const char *name, double fraction) {
  window_form(FORM_WAIT);
  refresh_converting(name, fraction);
  return !esc_typed();
}

// The songs' gain lines shown at most; with more, the last line says the rest.
constexpr size_t GAIN_LINES = 6;

// A song's gain as its line shows it: "-4.5 dB", "+3.0 dB (peak)",
// "0 dB (Layer II)"; "" for a row no level changes (no music). No space
// past the box's column 45 breaks a line: the texts after the name are short.
std::string gain_text(const UploadRow &r, double *db) {
  char t[48];
  const auto *c = dynamic_cast<const ConvertedSource *>(r.source.get());
  *db = 0;
  if (c && c->levelled) {
    *db = c->gain_db;
    snprintf(t, sizeof t, "%+.1f dB", c->gain_db);
  } else if (!c && r.levelled && r.as_is.empty()) {
    *db = r.gain_steps * MP3_GAIN_STEP_DB;
    snprintf(t, sizeof t, "%+.1f dB%s", *db, r.held ? " (peak)" : "");
  } else if (!c && r.levelled) {
    snprintf(t, sizeof t, "0 dB (%s)", r.as_is.size() <= 12 ? r.as_is.c_str() : "as it is");
  } else {
    return "";
  }
  return t;
}

// Under a level, the lines that say each song's gain ("Level track (-16
// LUFS):", then "01 One.mp3   -4.5 dB" a song, at most GAIN_LINES of them,
// the last then "and 7 more, -6.0 to +1.5 dB"), each ending in a newline;
// "" under none.
std::string gain_lines(const UploadBatch &b) {
  const int level = b.choice().level;
  if (level == LEVEL_OFF) return "";
  std::vector<std::pair<std::string, double>> songs;
  for (const UploadRow &r : b.rows) {
    double db;
    std::string t = gain_text(r, &db);
    if (t.empty()) continue;
    std::string n = r.name().substr(0, 30);
    n.resize(31, ' ');
    songs.push_back({n + t, db});
  }
  if (songs.empty()) return "";
  char head[64];
  snprintf(head, sizeof head, "Level %s (%.0f LUFS):\n",
           setting_words(SETTING_LEVEL, level).c_str(), LEVEL_TARGET_LUFS);
  std::string out = head;
  const size_t shown = songs.size() <= GAIN_LINES ? songs.size() : GAIN_LINES - 1;
  for (size_t i = 0; i < shown; i++) out += songs[i].first + "\n";
  if (shown < songs.size()) {
    double lo = songs[shown].second, hi = lo;
    for (size_t i = shown; i < songs.size(); i++) {
      lo = std::min(lo, songs[i].second);
      hi = std::max(hi, songs[i].second);
    }
    char rest[64];
    if (lo == hi)
      snprintf(rest, sizeof rest, "and %zu more, %+.1f dB\n", songs.size() - shown, lo);
    else
      snprintf(rest, sizeof rest, "and %zu more, %+.1f to %+.1f dB\n", songs.size() - shown, lo,
               hi);
    out += rest;
  }
  return out;
}

}  // namespace

int ask_level(UploadBatch &b) {
  const std::string lines = gain_lines(b);
  if (lines.empty()) return LEVEL_GO;
  const int count = static_cast<int>(b.rows.size());
  const char answer =
      GUI_box_choice(3, LEVEL_QUESTION, count, count == 1 ? "file" : "files",
                     setting_words(SETTING_LEVEL, b.choice().level).c_str(), lines.c_str(),
                     count == 1 ? "it" : "them", count == 1 ? "it is" : "they are");
  if (answer == 3 || answer <= 0) return LEVEL_CANCEL;
  return answer == 2 ? LEVEL_AS_IS : LEVEL_GO;
}

int ask_convert(UploadBatch &b) {
  int count = 0;
  for (const UploadRow &r : b.rows) count += r.source->ConvertsAt() > 0;
  if (count == 0) return CONVERT_GO;
  const int asked = b.rate();
  // The highest rate at which the whole batch fits.
  int best = 0;
  double mb = 0;
  for (int r = mp3_rate_count - 1; r >= 0 && !best; r--) {
    b.set_rate(mp3_rates[r]);
    if (batch_fits_now(b, &mb)) best = mp3_rates[r];
  }
  b.set_rate(asked);
  const bool fits = batch_fits_now(b, &mb);
  char at[64];
  if (best)
    snprintf(at, sizeof at, "%d kbit/s, the most that fits", best);
  else
    snprintf(at, sizeof at, "a rate that fits: none does");
  char answer = GUI_box_choice(4, CONVERT_QUESTION, count, count == 1 ? "file" : "files", asked, mb,
                               fits ? "fits" : "does not fit", gain_lines(b).c_str(), at,
                               count == 1 ? "it" : "them");
  if (answer == 4 || answer <= 0) return CONVERT_CANCEL;
  if (answer == 3) return CONVERT_LEAVE_OUT;
  if (answer == 2 && best) b.set_rate(best);
  return CONVERT_GO;
}

void screen_conversion_hooks(Conversions *c) {
  converting_note[0] = 0;
  g_form = FORM_NONE;
  ask_transfer_stop(false);
  set_conversion_wait_hook(c ? screen_wait : nullptr);
  g_conv = c;
  if (c && !g_window && c->count() > 0) {
    g_window = progress_hook();
    set_progress_hook(refresh_with_conversion);
  } else if (!c && g_window) {
    set_progress_hook(g_window);
    g_window = nullptr;
  }
}
