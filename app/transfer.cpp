// The copy commands' rules without the screen.
#include "app/transfer.h"

#include <cerrno>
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

const char NO_ROOM_TO_KEEP[] =
    "Not enough room to keep the old \"%s\" until the new one is stored. Delete it first ?";

int too_large_reason(long long bytes, char *why, size_t why_size) {
  long long blocks = blocks_of(bytes);
  // The device list's total is the player's whole memory in KB.
  long long holds = total > 0 ? total / (CRIO_SIZE_32KBLOCK / 1024) : 0xFFFF;
  if (bytes <= INT32_MAX && blocks <= 0xFFFF && blocks <= holds) return 0;
  snprintf(why, why_size, "too large for the player (%lld MB, it holds %lld MB)",
           bytes / (1024 * 1024), holds * CRIO_SIZE_32KBLOCK / (1024 * 1024));
  return 1;
}

int too_large_for_player(const char *name, long long bytes, char *why, size_t why_size) {
  char reason[96];
  if (!too_large_reason(bytes, reason, sizeof reason)) return 0;
  snprintf(why, why_size, "cannot copy '%s': %s", name, reason);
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
  return batch_fits_in(cRio->m_cDirBlock, items, n, freed_entries, freed_blocks, why, why_size);
}

int batch_verdict_in(const CDirBlock &dir, const BatchItem *items, int n, int freed_entries,
                     long freed_blocks, RoomVerdict *v) {
  std::vector<RoomItem> room(static_cast<size_t>(n > 0 ? n : 0));
  for (int i = 0; i < n; i++) room[i] = {items[i].bytes, items[i].replaced_blocks};
  return room_for(dir, room.data(), n, freed_entries, freed_blocks, v);
}

int batch_fits_in(const CDirBlock &dir, const BatchItem *items, int n, int freed_entries,
                  long freed_blocks, char *why, size_t why_size) {
  RoomVerdict v;
  if (batch_verdict_in(dir, items, n, freed_entries, freed_blocks, &v)) return 1;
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
  // A signal or Esc stopped it: the batch ends here, with nothing to report.
  if (signal_stop_pending() || transfer_stop_asked()) return -1;
  report();
  // While no copy of the directory can be kept every store is refused alike:
  // the rest of the batch is left.
  if (cRio->m_iIDError == CRIO_ERROR_NOCOPY) return -1;
  if (more && !WUBO_reload_dir()) {
    // Without the player's own directory the next store could carry a
    // half-made entry or a lost file: the rest of the batch is left.
    report();
    return -1;
  }
  return 0;
}

namespace {

// A name beside `file` that names no entry yet: `file` and `suffix`, then a
// digit; "" when all ten are taken.
std::string free_name(const char *file, const char *suffix) {
  for (int i = 0; i < 10; i++) {
    std::string a = std::string(file) + suffix + (i ? std::to_string(i) : "");
    if (dos::entry_at(a.c_str()) == dos::ENTRY_NONE) return a;
  }
  return "";
}

// The part file a download of `file` is written to, created and held for
// it (dos::create_held): the first of FILE.zuna-part, FILE.zuna-part1 ..
// FILE.zuna-part9 that is free once those that no running download holds,
// left by downloads that were killed, are removed. -1 when all ten are held.
int open_part(const char *file, std::string *part) {
  int fd = -1;
  for (int i = 0; i < 10; i++) {
    std::string a = std::string(file) + ".zuna-part" + (i ? std::to_string(i) : "");
    if (dos::entry_at(a.c_str()) != dos::ENTRY_NONE) dos::remove_unheld(a.c_str());
    if (fd < 0 && (fd = dos::create_held(a.c_str())) >= 0) *part = a;
  }
  return fd;
}

}  // namespace

Download download_file(const char *file) {
  // A directory of that name is never replaced, whatever was asked.
  if (dos::entry_at(file) == dos::ENTRY_DIR) {
    cRio->LogError(CRIO_ERROR_OPEN,
                   "unable to open '%s' for write: a directory of that name is there", file);
    return DOWNLOAD_FAILED;
  }
  // Written under a name of its own beside the file and given the song's
  // name only once whole: a kill part-way never leaves a short file that
  // looks whole under the song's name.
  std::string part;
  // Held until the download has ended, whatever way it ends.
  const struct Held {
    int fd;
    ~Held() { dos::close_held(fd); }
  } held{open_part(file, &part)};
  if (held.fd < 0) {
    const int err = errno;
    cRio->LogError(CRIO_ERROR_OPEN, "unable to open '%s' for write: %s", file, strerror(err));
    return DOWNLOAD_FAILED;
  }
  std::string name(file);  // the session's call takes a name it may write
  const Download got = WUBO_get_file(name.data(), part.c_str())  ? DOWNLOAD_WHOLE
                       : cRio->m_iIDError == CRIO_ERROR_CHECKSUM ? DOWNLOAD_DAMAGED
                                                                 : DOWNLOAD_FAILED;
  if (got == DOWNLOAD_FAILED) {
    const int err = cRio->m_iSysError;
    dos::remove(part.c_str());
    // The reason names the file the user asked for, not its part, and what
    // the system said of it.
    const char *sep = err ? ": " : "";
    const char *why = err ? strerror(err) : "";
    if (cRio->m_iIDError == CRIO_ERROR_WRITE)
      cRio->LogError(CRIO_ERROR_WRITE, "error writing to file '%s'%s%s", file, sep, why);
    else if (cRio->m_iIDError == CRIO_ERROR_OPEN)
      cRio->LogError(CRIO_ERROR_OPEN, "unable to open '%s' for write%s%s", file, sep, why);
    return got;
  }
  // The old entry of that name kept aside until the new copy has its place.
  std::string aside;
  int err = 0;  // errno of the rename that failed
  if (dos::entry_at(file) != dos::ENTRY_NONE) {
    aside = free_name(file, ".zuna-old");
    if (aside.empty() || dos::rename(file, aside.c_str()) != 0) {
      err = aside.empty() ? EEXIST : errno;
      aside = "-";
    }
  }
  if (aside == "-" || dos::rename(part.c_str(), file) != 0) {
    if (err == 0) err = errno;
    if (!aside.empty() && aside != "-") dos::rename(aside.c_str(), file);
    dos::remove(part.c_str());
    cRio->LogError(CRIO_ERROR_WRITE, "error writing to file '%s': %s", file, strerror(err));
    return DOWNLOAD_FAILED;
  }
  if (!aside.empty()) dos::remove(aside.c_str());
  return got;
}
