// The disk panel model: the listing of the current directory, its sorted
// insertion, directory changes and the drive space figures.
#include "app/diskpanel.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "app/state.h"
#include "platform/dos.h"
#include "platform/process.h"
#include "ui/msgbox.h"

char hd_name[HD_ROWS][128];
unsigned long hd_size[HD_ROWS];
char dir[HD_ROWS];
signed char hd_choosen[HD_ROWS];
signed char hd_scroll[HD_ROWS];
int hd_n_files;
int hd_n_dir;
int hd_total;
int hd_used;
int hd_remaining;
uint64_t hd_total_kb;
uint64_t hd_used_kb;
uint64_t hd_remaining_kb;

int hd_rows() {
  if (hd_n_files < 0) return 0;
  return hd_n_files < HD_ROWS ? hd_n_files : HD_ROWS;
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

[[noreturn]] static void sorry_exit() {
  GUI_box_ok("This directory cannot be sorted correctly (too much files), exiting... [Sorry !]");
  dos::exit(29);
}

void insert(int here, const char *a, unsigned long asize, char adir) {
  if (here > HD_ROWS - 1) sorry_exit();
  if (here < 0) return;
  // Rows past the first empty one are empty too: moving them would change
  // nothing that has a meaning, so only the used rows from `here` move.
  int end = here;
  while (end < HD_ROWS - 1 && hd_name[end][0] != 0) end++;
  int n = end - here;
  if (n > 0) {
    memmove(hd_name[here + 1], hd_name[here], (size_t)n * sizeof hd_name[0]);
    memmove(&hd_size[here + 1], &hd_size[here], (size_t)n * sizeof hd_size[0]);
    memmove(&dir[here + 1], &dir[here], (size_t)n * sizeof dir[0]);
  }
  snprintf(hd_name[here], sizeof hd_name[here], "%s", a);
  hd_size[here] = asize;
  dir[here] = adir;
}

void add_to_hd_list(const char *a, unsigned long asize, char adir) {
  int lo = adir ? 0 : hd_n_dir;
  if (lo < 0) lo = 0;
  int used = lo;
  while (used < HD_ROWS && hd_name[used][0] != 0) used++;
  // The rows from `lo` to the first empty one are sorted, so the first row
  // not less than the new name is found by halving.
  int hi = used;
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (dos::stricmp(hd_name[mid], a) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo > HD_ROWS - 1) sorry_exit();
  insert(lo, a, asize, adir);
}

// A row holds at most 127 bytes of name; a longer name would be cut and then
// open a different file (or none), so such entries are not listed.
static bool fits_row(const char *n) {
  size_t len = strnlen(n, sizeof hd_name[0]);
  return len > 0 && len < sizeof hd_name[0];
}

static int limit_reached() {
  if (hd_n_files <= HD_ROWS - 1) return 0;
  GUI_box_ok("This directory contains too much files ! (I will only displays %i files)", HD_ROWS);
  return 1;
}

void get_diskfiles() {
  get_diskfree();
  memset(hd_scroll, 0, sizeof hd_scroll);
  memset(hd_name, 0, sizeof hd_name);
  memset(hd_choosen, -1, sizeof hd_choosen);
  hd_n_files = 0;
  hd_n_dir = 0;
  hd_start = 0;
  hd_selec = 0;

  dos::ffblk f;
  int done = dos::findfirst(filemask, &f, DIR_SEARCH);
  while (!done) {
    // A directory with none but the read-only, hidden and archive bits.
    if ((f.ff_attrib & ~0x23) == dos::FA_DIREC && strcmp(f.ff_name, ".") != 0 &&
        fits_row(f.ff_name)) {
      add_to_hd_list(f.ff_name, (unsigned long)f.ff_fsize, 1);
      hd_n_files++;
      hd_n_dir++;
    }
    done = dos::findnext(&f);
    if (limit_reached()) done = 1;
  }

  done = dos::findfirst(filemask, &f, FILE_SEARCH);
  while (!done) {
    if (fits_row(f.ff_name)) {
      add_to_hd_list(f.ff_name, (unsigned long)f.ff_fsize, 0);
      hd_n_files++;
    }
    done = dos::findnext(&f);
    if (limit_reached()) done = 1;
  }
}

void changedir(const char *direc) {
  char name_copy[128];
  snprintf(name_copy, sizeof name_copy, "%s", direc);
  char was[dos::MAXPATH];
  was[0] = 0;
  dos::getwd(was, sizeof was);
  dos::chdir(name_copy);
  get_diskfiles();
  if (strcmp(name_copy, "..") != 0) return;
  const char *last = was;
  for (const char *p = was; *p; p++)
    if (*p == '/' || *p == '\\') last = p + 1;
  for (int i = 0; i < hd_n_dir && i < HD_ROWS; i++) {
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
