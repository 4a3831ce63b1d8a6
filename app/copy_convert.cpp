// F5's question and the screen's hooks for the conversions on the way in.
#include "app/copy_convert.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/convert_up.h"
#include "app/mainscreen.h"
#include "app/transfer.h"
#include "app/upload_batch.h"
#include "audio/encode.h"
#include "devicelink/progress.h"
#include "platform/console.h"
#include "platform/process.h"
#include "ui/keys.h"
#include "ui/msgbox.h"
#include "ui/progress.h"

const char CONVERT_QUESTION[] =
    "Convert %d %s to MP3 at %d kbit/s? %.1f MB, %s\n"
    "[1] Convert\n[2] At %s\n[3] Leave %s out\n(Press [4] to Cancel)";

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

}  // namespace

int ask_convert(UploadBatch &b) {
  int count = 0;
  for (const UploadRow &r : b.rows) count += r.source->ConvertsAt() > 0;
  if (count == 0) return CONVERT_GO;
  // The settings' level, each converted song measured (once a file).
  b.conversions().set_level(b.choice().level);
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
                               fits ? "fits" : "does not fit", at, count == 1 ? "it" : "them");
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
