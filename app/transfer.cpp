// The copy commands' rules without the screen.
#include "app/transfer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devicelink/crio.h"
#include "devicelink/names.h"
#include "devicelink/room.h"
#include "devicelink/source.h"
#include "platform/dos.h"
#include "platform/process.h"
#include "session/devlist.h"
#include "session/session.h"
#include "ui/msgbox.h"

const char TOO_MANY_FILES[] =
    "Rio cannot handle more than %i files at the same time ! Try to delete some files or "
    "compress all your files in one...";

const char NAMED_TWICE[] = "\"%s\" is named twice in the batch: uploaded once";

const char HELD_TWICE[] =
    "Rio holds a second \"%s\" file: it is not copied (a copy takes the first of a name)";

int named_in_batch(const char *name, const char *const *taken, int n) {
  for (int i = 0; i < n; i++)
    if (names_alike(taken[i], name)) return i;
  return -1;
}

const char NO_ROOM_TO_KEEP[] =
    "Not enough room to keep the old \"%s\" until the new one is stored. Delete it first ?";

int too_large_for_player(const char *name, long long bytes, char *why, size_t why_size) {
  long long blocks = blocks_of(bytes);
  // The device list's total is the player's whole memory in KB.
  long long holds = total > 0 ? total / (CRIO_SIZE_32KBLOCK / 1024) : 0xFFFF;
  if (bytes <= INT32_MAX && blocks <= 0xFFFF && blocks <= holds) return 0;
  snprintf(why, why_size, "cannot copy '%s': too large for the player (%lld MB, it holds %lld MB)",
           name, bytes / (1024 * 1024), holds * CRIO_SIZE_32KBLOCK / (1024 * 1024));
  return 1;
}

int batch_has_room(int collected) {
  if (collected < 0 || collected >= MAX_TO_COPY) return 0;
  // The files collected and the one to come, each counted as one more entry
  // (a replacement too: its old file stays until it is stored).
  RoomItem items[MAX_TO_COPY + 1];
  for (int i = 0; i <= collected; i++) items[i] = {0, -1};
  RoomVerdict v;
  room_for(cRio->m_cDirBlock, items, collected + 1, 0, 0, &v);
  return v.full_at < 0;
}

int batch_fits(const BatchItem *items, int n, int freed_entries, long freed_blocks, char *why,
               size_t why_size) {
  std::vector<RoomItem> room(static_cast<size_t>(n > 0 ? n : 0));
  for (int i = 0; i < n; i++) room[i] = {items[i].bytes, items[i].replaced_blocks};
  RoomVerdict v;
  if (room_for(cRio->m_cDirBlock, room.data(), n, freed_entries, freed_blocks, &v)) return 1;
  if (v.full_at >= 0)
    snprintf(why, why_size, TOO_MANY_FILES, DEV_ROWS);
  else
    snprintf(why, why_size, "not enough memory on device to upload '%s' (%lld KB missing)",
             items[v.short_at].name, v.missing * (CRIO_SIZE_32KBLOCK / 1024));
  return 0;
}

int upload_source(UploadSource &src, bool replace, bool more, void (*report)()) {
  const char *player_name = src.name.c_str();
  // The file replaced: the player's own of this name, or the one the
  // same-name question found, which differs from it in letter case only.
  char old[CRIO_SIZE_NAME + 1];
  replace = replace && WUBO_name_alike(player_name, old);
  const bool other_entry = replace && strcmp(old, player_name) != 0;
  // Both files at once do not fit, the new one alone would: the old one can
  // only go first, cleanly (entry and directory store), if the user agrees.
  if (replace && !WUBO_fits(src.size, nullptr) && WUBO_fits(src.size, old)) {
    char question[sizeof NO_ROOM_TO_KEEP + sizeof old];
    snprintf(question, sizeof question, NO_ROOM_TO_KEEP, old);
    if (!WUBO_ask(QUESTION_DELETE_OLD_FIRST, question)) return 0;
    if (!WUBO_delete_file(old, 1)) {
      report();
      return more && !WUBO_reload_dir() ? -1 : 0;
    }
    replace = false;
  }
  if (WUBO_put_source(src, replace && !other_entry)) {
    // A name of another letter case is another entry: the old one goes once
    // the new one is stored (a failure then leaves both, never neither).
    if (!replace || !other_entry || WUBO_delete_file(old, 1)) return 1;
    report();
    return more && !WUBO_reload_dir() ? -1 : 0;
  }
  // A signal stopped it: the batch ends here, with nothing to report.
  if (signal_stop_pending()) return -1;
  report();
  if (more && !WUBO_reload_dir()) {
    // Without the player's own directory the next store could carry a
    // half-made entry or a lost file: the rest of the batch is left.
    report();
    return -1;
  }
  return 0;
}

Download download_file(const char *file) {
  // A name of its own for the old copy: never one the directory holds already.
  std::string aside;
  dos::stat_t st;
  if (dos::stat(file, &st) == 0) {
    for (int i = 0; i < 10 && aside.empty(); i++) {
      std::string a = std::string(file) + ".zuna-old" + (i ? std::to_string(i) : "");
      if (dos::rename(file, a.c_str()) == 0) aside = a;
    }
  }
  std::string name(file);  // the session's call takes a name it may write
  const Download got = WUBO_get_file(name.data())                ? DOWNLOAD_WHOLE
                       : cRio->m_iIDError == CRIO_ERROR_CHECKSUM ? DOWNLOAD_DAMAGED
                                                                 : DOWNLOAD_FAILED;
  if (!aside.empty()) {
    if (got != DOWNLOAD_FAILED) {
      dos::remove(aside.c_str());
    } else {
      dos::remove(file);
      dos::rename(aside.c_str(), file);
    }
  }
  return got;
}
