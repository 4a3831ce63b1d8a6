// The disk panel model: the listing of the current directory, sorted once
// it is read, directory changes and the drive space figures.
#include "app/diskpanel.h"

#include <errno.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "app/folder_songs.h"
#include "app/settings.h"
#include "app/state.h"
#include "app/upload_plan.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/process.h"
#include "ui/msgbox.h"

HdNames hd_name;
HdNames hd_host_name;
std::vector<uint64_t> hd_size;
std::vector<char> dir;
std::vector<signed char> hd_choosen;
std::vector<signed char> hd_scroll;
int hd_n_files;
int hd_n_dir;
char hd_dir[dos::MAXPATH];
unsigned hd_generation;
int hd_total;
int hd_used;
int hd_remaining;
uint64_t hd_total_kb;
uint64_t hd_used_kb;
uint64_t hd_remaining_kb;

void HdNames::push(const char *n) {
  at_.push_back(pool_.size());
  pool_.insert(pool_.end(), n, n + strlen(n) + 1);
}

void HdNames::clear() {
  pool_.clear();
  at_.clear();
}

void HdNames::reorder(const std::vector<uint32_t> &order) {
  std::vector<char> pool;
  pool.reserve(pool_.size());
  std::vector<size_t> at;
  at.reserve(order.size());
  for (uint32_t i : order) {
    const char *n = (*this)[static_cast<int>(i)];
    at.push_back(pool.size());
    pool.insert(pool.end(), n, n + strlen(n) + 1);
  }
  pool_.swap(pool);
  at_.swap(at);
}

int hd_rows() {
  if (hd_n_files < 0) return 0;
  size_t n = std::min({hd_size.size(), dir.size(), hd_choosen.size(), hd_scroll.size()});
  return static_cast<size_t>(hd_n_files) < n ? hd_n_files : static_cast<int>(n);
}

void hd_clear() {
  hd_name.clear();
  hd_host_name.clear();
  hd_size.clear();
  dir.clear();
  hd_choosen.clear();
  hd_scroll.clear();
  hd_n_files = 0;
  hd_n_dir = 0;
  hd_generation++;
}

void hd_append(const char *name, uint64_t size, char is_dir, const char *host) {
  hd_name.push(name);
  hd_host_name.push(host ? host : "");
  hd_size.push_back(size);
  dir.push_back(is_dir);
  hd_choosen.push_back(-1);
  hd_scroll.push_back(0);
  hd_n_files++;
  if (is_dir) hd_n_dir++;
  hd_generation++;
}

namespace {

template <typename T>
void reorder(std::vector<T> &v, const std::vector<uint32_t> &order) {
  std::vector<T> out;
  out.reserve(order.size());
  for (uint32_t i : order) out.push_back(v[i]);
  v.swap(out);
}

}  // namespace

std::string hd_shown_name(int i) {
  const char *host = hd_host_name[i];
  if (host[0] && utf8_valid(host)) return host;
  return cp437_to_utf8(hd_name[i]);
}

// Whether the locale's order of names is the order of their bytes.
static bool bytewise_collation() {
  return strcoll("B", "a") < 0 && strcoll("a", "\xC3\xA0") < 0;
}

int hd_name_compare(const char *a, const char *b) {
  if (bytewise_collation()) return dos::stricmp(a, b);
  const int c = strcoll(a, b);
  return c != 0 ? c : dos::stricmp(a, b);
}

void hd_sort() {
  const size_t n = hd_size.size();
  // The names as the PC holds them, A-Z folded once (as stricmp compares
  // them) where the locale orders bytes, so that each of the n log n
  // comparisons is a plain strcmp; else as they are, for strcoll.
  const bool bytewise = bytewise_collation();
  std::vector<char> folded;
  std::vector<size_t> at(n);
  for (size_t i = 0; i < n; i++) {
    at[i] = folded.size();
    const char *host = hd_host_name[static_cast<int>(i)];
    for (const char *p = host[0] ? host : hd_name[static_cast<int>(i)]; *p; p++)
      folded.push_back(bytewise && *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p | 0x20) : *p);
    folded.push_back('\0');
  }
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    if (dir[a] != dir[b]) return dir[a] > dir[b];
    const char *na = folded.data() + at[a], *nb = folded.data() + at[b];
    int c = bytewise ? strcmp(na, nb) : strcoll(na, nb);
    if (c == 0 && !bytewise) c = dos::stricmp(na, nb);
    if (c != 0) return c < 0;
    return a > b;  // the later of two equal names in front, as one inserted in front
  });
  folded = std::vector<char>();
  at = std::vector<size_t>();
  hd_name.reorder(order);
  hd_host_name.reorder(order);
  reorder(hd_size, order);
  reorder(dir, order);
  reorder(hd_choosen, order);
  reorder(hd_scroll, order);
}

static int clamp_int(uint64_t v) {
  return v > (uint64_t)INT_MAX ? INT_MAX : (int)v;
}

void set_hd_space(uint64_t total_bytes, uint64_t avail_bytes) {
  hd_total_kb = total_bytes / 1024;
  hd_remaining_kb = avail_bytes / 1024;
  hd_used_kb = hd_total_kb >= hd_remaining_kb ? hd_total_kb - hd_remaining_kb : 0;
  hd_total = clamp_int(hd_total_kb);
  hd_remaining = clamp_int(hd_remaining_kb);
  hd_used = clamp_int(hd_used_kb);
}

void get_diskfree() {
  dos::diskfree_t d{};
  if (dos::getdiskfree(&d) != 0) d = dos::diskfree_t{};
  set_hd_space(d.total_bytes, d.avail_bytes);
}

// The name as the PC holds it of the listed `name` in the current
// directory, into `host`; false when it is the listed name as it stands.
static bool host_form(const char *name, std::string *host) {
  // Printable ASCII is the name itself; a '?' may stand for a character
  // that CP437 lacks.
  const unsigned char *p = reinterpret_cast<const unsigned char *>(name);
  while (*p >= 0x20 && *p < 0x7F && *p != '?') p++;
  if (*p == 0) return false;
  if (dos::host_path(name, host) != 0) return false;
  *host = dos::last_part(host->c_str());
  return *host != name;
}

// A row holds at most 127 bytes of name; a longer name would be cut and then
// open a different file (or none), so such entries are not listed.
static bool fits_row(const char *n) {
  size_t len = strnlen(n, HD_NAME_MAX + 1);
  return len > 0 && len <= static_cast<size_t>(HD_NAME_MAX);
}

static char g_listed[dos::MAXPATH];

static void add_row(const dos::ffblk &f, char is_dir) {
  std::string host;
  hd_append(f.ff_name, f.ff_fsize, is_dir, host_form(f.ff_name, &host) ? host.c_str() : nullptr);
}

const char *hd_listed_dir() {
  return g_listed;
}

int get_diskfiles(char *why, size_t n) {
  if (!dos::getwd(g_listed, sizeof g_listed)) g_listed[0] = 0;
  get_diskfree();
  dos::getwd(hd_dir, sizeof hd_dir);
  hd_clear();
  hd_start = 0;
  hd_selec = 0;

  // Every entry is read, then the table is sorted once: no limit on the
  // rows, and a listing that grows with the entries, not with their square.
  dos::ffblk f;
  int done = dos::findfirst(filemask, &f, DIR_SEARCH);
  if (done && errno) {
    if (why) snprintf(why, n, "%s", strerror(errno));
    hd_sort();
    return 0;
  }
  for (; !done; done = dos::findnext(&f)) {
    // A directory with none but the read-only, hidden and archive bits.
    if ((f.ff_attrib & ~0x23) == dos::FA_DIREC && strcmp(f.ff_name, ".") != 0 &&
        fits_row(f.ff_name))
      add_row(f, 1);
  }
  for (int done = dos::findfirst(filemask, &f, FILE_SEARCH); !done; done = dos::findnext(&f)) {
    if (fits_row(f.ff_name)) add_row(f, 0);
  }
  hd_sort();
  return 1;
}

void changedir(const char *direc) {
  char name_copy[HD_NAME_MAX + 1];
  snprintf(name_copy, sizeof name_copy, "%s", direc);
  char was[dos::MAXPATH];
  was[0] = 0;
  dos::getwd(was, sizeof was);
  const int sel = hd_selec, start = hd_start;
  char why[256] = "";
  if (dos::chdir(name_copy) != 0) {
    snprintf(why, sizeof why, "%s", strerror(errno));
    get_diskfiles();  // it may be gone: the rows as they are now
  } else if (!get_diskfiles(why, sizeof why)) {
    dos::chdir(was);  // the panel stays as it was
    get_diskfiles();
    hd_selec = sel < hd_rows() ? sel : 0;
    hd_start = start < hd_rows() ? start : 0;
  }
  if (why[0]) {
    GUI_box_ok("Error: the folder \"%s\" cannot be read: %s", name_copy, why);
    return;
  }
  if (strcmp(name_copy, "..") != 0) return;
  const char *last = dos::last_part(was);
  for (int i = 0; i < hd_n_dir && i < hd_rows(); i++) {
    if (dos::stricmp(hd_name[i], last) == 0) {
      hd_selec = i;
      break;
    }
  }
}

int hd_selection_n() {
  int n = 0;
  int rows = hd_rows();
  for (int i = 0; i < rows; i++)
    if (hd_choosen[i] == 1) n++;
  return n;
}

int hd_selection_size() {
  int any = 0;
  uint64_t sum = 0;
  int rows = hd_rows();
  for (int i = 0; i < rows; i++) {
    if (hd_choosen[i] == 1) {
      any = 1;
      sum += hd_size[i];
    }
  }
  if (!any) return -1;
  return clamp_int(sum);
}

int hd_row_path(int row, char *out, size_t n) {
  char cwd[dos::MAXPATH];
  if (!hd_dir[0]) dos::getwd(cwd, sizeof cwd);  // rows never read from a directory
  const int w = snprintf(out, n, "%s\\%s", hd_dir[0] ? hd_dir : cwd, hd_name[row]);
  return w >= 0 && static_cast<size_t>(w) < n ? 1 : 0;
}

bool hd_markable(int row) {
  return row >= 0 && row < hd_rows() && (dir[row] == 0 || strcmp(hd_name[row], "..") != 0);
}

HdFolderSongs hd_folder_songs(int row) {
  // Counted once a listing: a folder's songs are probed file by file.
  static std::vector<HdFolderSongs> counted;
  static std::vector<char> known;
  static unsigned counted_of = ~0u;
  if (counted_of != hd_generation) {
    counted.assign(static_cast<size_t>(hd_rows()), HdFolderSongs{});
    known.assign(static_cast<size_t>(hd_rows()), 0);
    counted_of = hd_generation;
  }
  if (!hd_markable(row) || !dir[row] || static_cast<size_t>(row) >= counted.size()) return {};
  if (known[row]) return counted[row];
  known[row] = 1;
  char folder[dos::MAXPATH];
  FolderListing listing;
  if (!hd_row_path(row, folder, sizeof folder) || !folder_files(folder, true, &listing)) return {};
  HdFolderSongs &c = counted[row];
  for (const FolderFile &f : listing.files) {
    UploadPlan plan;
    plan_upload(f.path.c_str(), f.name.c_str(), setting(SETTING_KEEP_TAGS) != 0, &plan);
    if (!plan.music) continue;
    c.songs++;
    dos::ffblk b;
    if (dos::findfirst(f.path.c_str(), &b, FILE_SEARCH) == 0) c.bytes += b.ff_fsize;
  }
  return c;
}
