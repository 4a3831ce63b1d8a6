// The session's dialogues over a damaged directory: the kept copy offered
// first, else the player's blocks read for the files they still hold.
#include "session/recovery.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "devicelink/crio.h"
#include "devicelink/kept.h"
#include "devicelink/salvage.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "session/deferred.h"
#include "session/session.h"
#include "ui/msgbox.h"
#include "ui/progress.h"

namespace {

// A kept copy that could not be removed after a store (out of date from then
// on) is said once between two loads of the directory, so once in a batch of
// uploads: the flag says so, whatever the reason's words.
bool stale_said = false;
constexpr size_t STALE_MAX = 512;
void say_stale_copy(const char *stale) {
  if (!stale[0] || stale_said) return;
  stale_said = true;
  GUI_box_ok("%s", stale);
}

// The salvage question: said with the time it takes when the link is normal.
int ask_salvage(const Recovery &r) {
  char question[320];
  snprintf(question, sizeof question, "%s%s",
           "Rio directory is damaged. Look for the files the player still holds ?",
           r.slow_link ? "\nA full player takes about 1023 block reads: about 2.5 minutes in "
                         "UHS mode, much longer in this normal mode."
                       : "");
  return r.ask(QUESTION_LOOK_FOR_FILES, question);
}

}  // namespace

int store_directory(CRio &rio) {
  char stale[STALE_MAX];
  int ok = kept_store(rio, stale, sizeof stale);
  say_stale_copy(stale);
  // Refused before anything was written: the directory in memory goes back to
  // the player's, so that no later store carries the change refused.
  if (!ok && rio.m_iIDError == CRIO_ERROR_NOCOPY) {
    char refused[sizeof rio.m_szError];
    memcpy(refused, rio.m_szError, sizeof refused);
    (void)rio.RxDirectory();
    rio.LogError(CRIO_ERROR_NOCOPY, "%s", refused);
  }
  return ok;
}

int salvage(const Recovery &rec) {
  std::unique_ptr<SalvageResult> found(new (std::nothrow) SalvageResult);
  if (!found) {
    rec.rio.LogError(CRIO_ERROR_ALLOC, "new failed");
    GUI_box_ok("Error: %s", last_error);
    return 0;
  }
  SalvageResult &r = *found;
  snprintf(current_copy_file, sizeof current_copy_file, "%s", "Rio blocks, looking for files");
  total_afaire = SALVAGE_BLOCKS;
  total_fait = 0;
  av = 0;
  totime = static_cast<int>(dos::clock());
  {
    SignalsDeferred d;
    if (!salvage_scan(rec.rio, stop_at_signal, &r)) {
      GUI_box_ok("Error: %s", last_error);
      return 0;
    }
  }
  char left_out[160] = "";
  if (r.foreign > 0)
    snprintf(left_out, sizeof left_out,
             "\n%d block(s) hold data whose end records do not look like a Rio file's "
             "(%d of them never read with a matching checksum); they are left out.",
             r.foreign, r.bad_reads);
  if (r.files == 0) {
    GUI_box_ok("No file found on Rio; %d block(s) could not be placed in a file.%s", r.unplaced,
               left_out);
    snprintf(last_error, sizeof last_error, "no file found on Rio");
    return 0;
  }
  char names[64] = "it RECOVERED-01.mp3";
  if (r.files > 1)
    snprintf(names, sizeof names, "them RECOVERED-01.mp3 to RECOVERED-%02d.mp3", r.files);
  char question[480];
  snprintf(question, sizeof question,
           "%d file(s) found on Rio; %d block(s) could not be placed in a file.%s\n"
           "Store a new directory naming %s ?",
           r.files, r.unplaced, left_out, names);
  if (!rec.ask(QUESTION_STORE_FOUND, question)) {
    snprintf(last_error, sizeof last_error, "the new directory was not stored");
    return 0;
  }
  SignalsDeferred d;
  rec.rio.m_cDirBlock = r.dir;
  return store_directory(rec.rio) && rec.rio.RxDirectory();
}

int load_directory(const Recovery &r) {
  stale_said = false;
  int ok = r.rio.RxDirectory();
  if (!ok && r.rio.m_iIDError != CRIO_ERROR_CORRUPT) return 0;
  if (ok && r.rio.m_iDirSound) return 1;
  std::unique_ptr<CDirBlock> kept(new (std::nothrow) CDirBlock);
  if (!kept) {
    r.rio.LogError(CRIO_ERROR_ALLOC, "new failed");
    return 0;
  }
  // The load's own reason, to stand when nothing better comes of the questions.
  char saved[sizeof last_error];
  memcpy(saved, last_error, sizeof saved);
  const int saved_id = r.rio.m_iIDError;
  char refused[256];
  if (!kept_find(r.rio, kept.get(), refused, sizeof refused)) {
    // A copy that no longer agrees with this player is never offered; the
    // user hears why.
    if (refused[0]) GUI_box_ok("%s", refused);
    // Only a directory lost to its checksums is salvaged: one that loads
    // with broken chains still lists its names and sizes.
    if (ok) return 1;
    if (ask_salvage(r) && salvage(r)) return 1;
    // Refused, or found nothing: the load's own reason stands.
    memcpy(last_error, saved, sizeof last_error);
    r.rio.m_iIDError = saved_id;
    return 0;
  }
  char when[40] = "an unknown date";
  time_t t = kept_time(*kept);
  struct tm tm;
  if (localtime_r(&t, &tm)) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  char question[200];
  snprintf(question, sizeof question,
           "Rio directory was not stored completely on %s. A copy is kept on this PC. Restore it ?",
           when);
  if (r.ask(QUESTION_RESTORE_KEPT, question)) {
    SignalsDeferred d;
    char stale[STALE_MAX];
    int restored = kept_restore(r.rio, kept.get(), stale, sizeof stale);
    say_stale_copy(stale);
    return restored;
  }
  memcpy(last_error, saved, sizeof last_error);
  r.rio.m_iIDError = saved_id;
  return ok;
}
