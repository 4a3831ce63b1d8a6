// The device session: the one link object, the functions through which
// the file manager reaches the player, and the two link modes.
#include "session/session.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "devicelink/crio.h"
#include "devicelink/dircheck.h"
#include "devicelink/kept.h"
#include "devicelink/names.h"
#include "devicelink/names_cache.h"
#include "devicelink/room.h"
#include "devicelink/salvage.h"
#include "devicelink/source.h"
#include "platform/dos.h"
#include "platform/process.h"
#include "session/deferred.h"
#include "session/devlist.h"
#include "session/recovery.h"
#include "ui/msgbox.h"
#include "ui/screen.h"

CRio *cRio = new CRio;

signed char link_mode = -1;

namespace {

struct LinkMode {
  signed char mode;
  int iodelay_1;
  int iodelay_2;
};

const LinkMode link_modes[] = {
    {-1, 20000, 20},  // normal
    {1, 0, 0},        // UHS
};

const char *const uhs_text =
    "Link mode changed to UHS mode.\n\nIn this mode, Rio MUST BE POWERED ON !!!\n\n"
    "Ultra High Speed mode gives you much better HD->RIO speed (around 50/100 faster) and "
    "an incredible RIO->HD speed ! You must know that this mode can cause problems on some "
    "machines...\nIf it's the first time you change this mode on this machine, check data's "
    "integrity after transfert.";

const char *const normal_text =
    "Link mode changed to normal mode.\n\nThis mode gives you the best security. Use it "
    "when you get problems whith UHS mode.";

// A stored name is zero-terminated; a field without the NUL (a damaged or
// foreign player) is listed with all its 100 bytes, so that the listed name
// finds that entry again.
void copy_name(char *out, const char *field) {
  size_t len = strnlen(field, CRIO_SIZE_NAME);
  memcpy(out, field, len);
  out[len] = 0;
}

// The questions the session asks on its own: a yes/no box unless the
// program has set another way to ask.
int ask_in_a_box(Question, const char *question) {
  return GUI_box_yes_no("%s", question);
}
QuestionHook question_hook = ask_in_a_box;

// What the dialogues over a damaged directory need (session/recovery.h).
Recovery recovery() {
  return {*cRio, question_hook, link_mode == -1};
}

}  // namespace

// The base last given to the link object; 0 before the first.
static int port_in_use = 0;

void WUBO_open_port(int port) {
  port_in_use = port;
  cRio->Set(port);
}

int WUBO_port() {
  return port_in_use;
}

void set_question_hook(QuestionHook ask) {
  question_hook = ask ? ask : ask_in_a_box;
}

int WUBO_ask(Question which, const char *question) {
  return question_hook(which, question);
}

char WUBO_list_rio() {
  if (!load_directory(recovery())) return 0;
  char ok = fill_device_list();
  // The shell completions' copy of the names, from a sound read only (a
  // cache the program never reads back: a failure to write it changes nothing).
  if (ok && cRio->m_iDirSound) (void)names_cache_write(*cRio);
  return ok;
}

char WUBO_rio_answers() {
  if (!cRio->RxDirectory()) return cRio->m_iIDError == CRIO_ERROR_CORRUPT ? 1 : 0;
  if (cRio->m_cDirBlock.m_cDirHeader.m_usCount32KBlockAvailable != 0) return 1;
  snprintf(last_error, sizeof last_error, "Cannot find Rio.");
  return 0;
}

char fill_device_list() {
  const CDirHeader &h = cRio->m_cDirBlock.m_cDirHeader;
  n_files = h.m_usCountEntry;
  total = h.m_usCount32KBlockAvailable << 5;
  used = h.m_usCount32KBlockUsed << 5;
  remaining = h.m_usCount32KBlockRemaining << 5;
  if (total == 0) {
    snprintf(last_error, sizeof last_error, "Cannot find Rio.");
    return 0;
  }
  int rows = dev_rows();
  for (int i = 0; i < rows; i++) {
    const CDirEntry &e = cRio->m_cDirBlock.m_acDirEntry[i];
    // Read as the 32-bit field it is, whatever the width of unsigned long.
    size[i] = static_cast<uint32_t>(e.m_lSize);
    size_align[i] = e.m_usCount32KBlock;
    memcpy(props[i], e.m_aucProperty, sizeof props[i]);
    copy_name(name[i], e.m_szName);
  }
  return 1;
}

char WUBO_delete_file(char *filename, char refresh_rio) {
  SignalsDeferred d;
  if (!cRio->DeleteFile(filename)) return 0;
  if (refresh_rio && !store_directory(*cRio)) return 0;
  return 1;
}

namespace {

// A failed upload leaves the directory as it was before it, so that no
// later store carries its half-made entry.
char put_and_store(UploadSource *src, char *filename, char replace) {
  SignalsDeferred d;
  std::unique_ptr<CDirBlock> before(new (std::nothrow) CDirBlock(cRio->m_cDirBlock));
  if (!before) {
    cRio->LogError(CRIO_ERROR_ALLOC, "new failed");
    return 0;
  }
  if (!kept_ready(*cRio)) return 0;
  int sent = src ? cRio->TxSource(*src, stop_at_signal, replace)
                 : cRio->TxFile(filename, stop_at_signal, replace);
  if (!sent) {
    cRio->m_cDirBlock = *before;
    // Nothing was stored: the copy made for this upload goes again, so that
    // no copy is left standing for a store that never came.
    char stale[512];
    (void)kept_drop(*cRio, stale, sizeof stale);
    return 0;
  }
  return store_directory(*cRio) ? 1 : 0;
}

}  // namespace

char WUBO_put_file(char *filename, char replace) {
  return put_and_store(nullptr, filename, replace);
}

char WUBO_put_source(UploadSource &src, char replace) {
  return put_and_store(&src, nullptr, replace);
}

char WUBO_get_file(char *filename, const char *into) {
  SignalsDeferred d;
  if (!into) return cRio->RxFile(filename, stop_at_signal) ? 1 : 0;
  std::string path(into);  // the link's call takes a path it may write
  return cRio->RxFile(path.data(), stop_at_signal, filename) ? 1 : 0;
}

char WUBO_reset_rio() {
  SignalsDeferred d;
  cRio->Initialize();
  return store_directory(*cRio) ? 1 : 0;
}

char WUBO_on_rio(char *filename) {
  return cRio->FindFile(filename) != nullptr ? 1 : 0;
}

char WUBO_name_alike(const char *filename, char *out) {
  out[0] = 0;
  if (cRio->FindFile(filename)) {
    snprintf(out, CRIO_SIZE_NAME + 1, "%s", filename);
    return 1;
  }
  int count = valid_entries(cRio->m_cDirBlock.m_cDirHeader);
  char listed[CRIO_SIZE_NAME + 1];
  for (int i = 0; i < count; i++) {
    copy_name(listed, cRio->m_cDirBlock.m_acDirEntry[i].m_szName);
    if (!names_alike(listed, filename)) continue;
    memcpy(out, listed, sizeof listed);
    return 1;
  }
  return 0;
}

char WUBO_fits(long long bytes, const char *without) {
  const CDirEntry *e = without ? cRio->FindFile(without) : nullptr;
  const RoomItem one = {bytes, -1};
  RoomVerdict v;
  room_for(cRio->m_cDirBlock, &one, 1, 0, e ? e->m_usCount32KBlock : 0, &v);
  return bytes >= 0 && v.short_at < 0 ? 1 : 0;
}

char WUBO_reload_dir() {
  return load_directory(recovery()) ? 1 : 0;
}

char WUBO_salvage() {
  return salvage(recovery()) ? 1 : 0;
}

char WUBO_check_dir(char *why, size_t n) {
  return dir_check(cRio->m_cDirBlock, true, why, n) ? 1 : 0;
}

int WUBO_check_file(int row, char *report, size_t n, std::vector<uint8_t> *bytes) {
  if (row < 0 || row >= valid_entries(cRio->m_cDirBlock.m_cDirHeader)) {
    snprintf(last_error, sizeof last_error, "no file in row %d", row + 1);
    return -1;
  }
  SignalsDeferred d;
  return check_file_blocks(*cRio, cRio->m_cDirBlock.m_acDirEntry[row], stop_at_signal, report, n,
                           bytes);
}

void WUBO_verify_writes(char on) {
  cRio->m_iVerify = on ? 1 : 0;
}

char WUBO_store_dir() {
  SignalsDeferred d;
  return store_directory(*cRio) ? 1 : 0;
}

char WUBO_order_files(const int *order, int n) {
  CDirBlock &d = cRio->m_cDirBlock;
  const int count = d.m_cDirHeader.m_usCountEntry;
  bool seen[CRIO_MAX_ENTRY] = {};
  bool valid = order != nullptr && n == count && count <= CRIO_MAX_ENTRY;
  for (int i = 0; valid && i < n; i++) {
    valid = order[i] >= 0 && order[i] < n && !seen[order[i]];
    if (valid) seen[order[i]] = true;
  }
  SignalsDeferred deferred;
  if (!valid) {
    snprintf(last_error, sizeof last_error, "the new order does not list each of the %d files once",
             count);
    return 0;
  }
  // Only the entries move: each keeps its first block, so no chain changes.
  CDirEntry was[CRIO_MAX_ENTRY];
  memcpy(was, d.m_acDirEntry, sizeof was);
  for (int i = 0; i < n; i++) d.m_acDirEntry[i] = was[order[i]];
  return store_directory(*cRio) ? 1 : 0;
}

void change_link_mode(char mode) {
  for (const LinkMode &m : link_modes) {
    if (m.mode != static_cast<signed char>(mode)) continue;
    IODELAY_1 = m.iodelay_1;
    IODELAY_2 = m.iodelay_2;
    link_mode = m.mode;
    return;
  }
}

void F_reverse_link_mode() {
  setpage(0);
  if (link_mode == -1) {
    change_link_mode(1);
    GUI_box_ok("%s", uhs_text);
  } else if (link_mode == 1) {
    change_link_mode(-1);
    GUI_box_ok("%s", normal_text);
  }
}
