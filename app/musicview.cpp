// The music view of both panels: the rows' texts, the footers' play times and
// the disk panel's tags, read a budget at a time and kept by path, size and
// modification time.
#include "app/musicview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/diskpanel.h"
#include "app/mainscreen.h"
#include "app/playorder.h"
#include "app/state.h"
#include "audio/probe.h"
#include "audio/tags.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "session/devlist.h"
#include "session/record.h"

char rio_music = 0;
char hd_music = 0;
size_t music_cache_max = 250000;

namespace {

// What the music view shows of one PC file.
struct Tagged {
  int64_t size = -1;
  int64_t mtime_ns = 0;
  long long ms = 0;   // play time, 0 when unknown
  int kbps = 0;       // bit rate, 0 when unknown
  std::string label;  // "Artist - Title" in UTF-8, "" when the file has no tag
};

// Tags read, by the file's DOS path; a file whose size or time has changed
// since is read again.
std::unordered_map<std::string, Tagged> g_cache;
// A file that cannot be read: shown by its name, counted as no music.
const Tagged g_unreadable;

// What each disk row shows (null: not read yet), for the table of
// hd_generation g_rows_of.
std::vector<const Tagged *> g_row;
unsigned g_rows_of = 0;
bool g_rows_valid = false;
int g_count_next = 0;  // rows before it are read (the whole list's count)
unsigned long g_reads = 0;

void sync_rows() {
  const size_t rows = static_cast<size_t>(hd_rows());
  if (g_rows_valid && g_rows_of == hd_generation && g_row.size() == rows) return;
  g_row.assign(rows, nullptr);
  g_rows_of = hd_generation;
  g_rows_valid = true;
  g_count_next = 0;
}

// `s` without the spaces around it.
std::string trimmed(const char *utf8) {
  const char *b = utf8;
  while (*b == ' ') b++;
  size_t len = strlen(b);
  while (len > 0 && b[len - 1] == ' ') len--;
  return std::string(b, len);
}

// `utf8` as the screen shows it: as it is on a terminal that shows UTF-8,
// else in CP437.
std::string on_screen(const std::string &utf8) {
  if (console_unicode()) return utf8;
  std::string out;
  utf8_to_cp437(utf8.c_str(), &out);
  return out;
}

const Tagged *read_row(int i) {
  char path[dos::MAXPATH], cwd[dos::MAXPATH];
  if (!hd_dir[0]) dos::getwd(cwd, sizeof cwd);
  int len = snprintf(path, sizeof path, "%s\\%s", hd_dir[0] ? hd_dir : cwd, hd_name[i]);
  if (len < 0 || len >= (int)sizeof path) return &g_unreadable;
  dos::stat_t st;
  if (dos::stat(path, &st) != 0) return &g_unreadable;
  auto it = g_cache.find(path);
  if (it != g_cache.end() && it->second.size == st.st_size && it->second.mtime_ns == st.st_mtime_ns)
    return &it->second;
  if (it == g_cache.end() && g_cache.size() >= music_cache_max) {
    // The tags of other listings go; this one's stay where its rows point.
    const std::unordered_set<const Tagged *> shown_here(g_row.begin(), g_row.end());
    for (auto k = g_cache.begin(); k != g_cache.end();)
      k = shown_here.count(&k->second) ? std::next(k) : g_cache.erase(k);
  }
  AudioTags t;
  audio_read_tags(path, &t);
  g_reads++;
  Tagged &e = g_cache[path];
  e.size = st.st_size;
  e.mtime_ns = st.st_mtime_ns;
  e.ms = t.ms > 0 ? t.ms : 0;
  e.kbps = t.kbps > 0 ? t.kbps : 0;
  std::string artist = trimmed(t.artist), title = trimmed(t.title);
  if (!artist.empty() && !title.empty())
    e.label = artist + " - " + title;
  else if (!title.empty())
    e.label = title;
  else if (!artist.empty())
    e.label = artist + " - " + hd_shown_name(i);
  else
    e.label.clear();
  return &e;
}

// "3:45" for the footers, "0:00" for none.
const char *sum_text(long long ms, char *buf, size_t n) {
  if (ms <= 0) {
    snprintf(buf, n, "0:00");
    return buf;
  }
  return audio_time_text(ms, buf, n);
}

// A stored file's figures from its property bytes (its first four bytes,
// reversed) and size: 1 when they are an MPEG frame header.
int stored_probe(int index, AudioProbe *p) {
  const unsigned char head[4] = {props[index][3], props[index][2], props[index][1],
                                 props[index][0]};
  return audio_from_header(head, size[index], p);
}

}  // namespace

void F_music_view() {
  // The rows' texts change: long ones start again from their first character.
  if (inuse == -1) {
    rio_music = rio_music ? 0 : 1;
    memset(scroll, 0, sizeof scroll);
  } else {
    hd_music = hd_music ? 0 : 1;
    std::fill(hd_scroll.begin(), hd_scroll.end(), 0);
  }
}

int stored_music(int index, StoredMusic *out) {
  *out = StoredMusic();
  if (index < 0 || index >= DEV_ROWS) return 0;
  if (const RecordEntry *e =
          record_find(name[index], static_cast<uint32_t>(size[index]), props[index])) {
    if (!e->artist.empty() && !e->title.empty())
      out->label = e->artist + " - " + e->title;
    else if (!e->title.empty())
      out->label = e->title;
    if (e->ms > 0) {
      out->ms = e->ms;
      out->kbps = e->kbps;
      return 1;
    }
  }
  AudioProbe p;
  if (!stored_probe(index, &p)) return !out->label.empty();
  out->ms = p.ms;
  out->kbps = p.kbps;
  return 1;
}

int rio_music_text(int index, char *out, size_t n) {
  StoredMusic m;
  if (!stored_music(index, &m)) return 0;
  // The player's name as it stores it; tags from the PC's record as the
  // screen shows the PC's text.
  std::string label = console_unicode() ? cp437_to_utf8(name[index]) : std::string(name[index]);
  if (!m.label.empty()) label = on_screen(m.label);
  char t[24];
  audio_time_text(m.ms, t, sizeof t);
  const char mark = is_picked(index) ? '>' : ' ';
  if (m.kbps > 0)
    snprintf(out, n, "%02i:%c%.127s  %s  %ik", index + 1, mark, label.c_str(), t, m.kbps);
  else
    snprintf(out, n, "%02i:%c%.127s  %s", index + 1, mark, label.c_str(), t);
  return 1;
}

int hd_music_text(int index, char *out, size_t n) {
  sync_rows();
  if (index < 0 || index >= (int)g_row.size() || dir[index]) return 0;
  const Tagged *e = g_row[index];
  if (!e || (e->label.empty() && e->ms == 0 && e->kbps == 0)) return 0;
  std::string row = e->label.empty() ? on_screen(hd_shown_name(index)) : on_screen(e->label);
  if (row.size() > 255) row.resize(255);
  // Never the first bytes of a character alone.
  while (console_unicode() && !row.empty() && !utf8_valid(row.c_str())) row.pop_back();
  char t[24];
  if (e->ms > 0) row += std::string("  ") + audio_time_text(e->ms, t, sizeof t);
  if (e->kbps > 0) {
    snprintf(t, sizeof t, "  %ik", e->kbps);
    row += t;
  }
  snprintf(out, n, "%s", row.c_str());
  return 1;
}

void hd_music_read(int first) {
  sync_rows();
  Clock &clock = current_clock();
  const uint64_t t0 = clock.now_ns();
  int reads = 0;
  auto spent = [&] { return reads >= MUSIC_PASS_READS || clock.now_ns() - t0 >= MUSIC_PASS_NS; };
  auto read = [&](int i) {
    const unsigned long before = g_reads;
    g_row[static_cast<size_t>(i)] = read_row(i);
    reads += static_cast<int>(g_reads - before);
  };
  const int rows = static_cast<int>(g_row.size());
  bool left = false, shown_new = false;
  // The rows shown first: a pass paints them from what is read.
  for (int i = std::max(first, 0); i < first + panel_rows() && i < rows; i++) {
    if (dir[i] || g_row[i]) continue;
    if (spent()) {
      left = true;
      break;
    }
    read(i);
    shown_new = true;
  }
  // Then the footer's count: the marked files when any are, else all. It
  // waits for a pass that had no new row to show, so that a new screen
  // (a listing, a page down) is shown without it; a key waiting ends its
  // share of the pass.
  if (shown_new || left) {
    console_wake_at(clock.now_ns());
    return;
  }
  bool marked = false;
  for (int i = 0; i < rows && !marked; i++) marked = hd_choosen[i] == 1 && !dir[i];
  if (marked) {
    for (int i = 0; i < rows; i++) {
      if (dir[i] || hd_choosen[i] != 1 || g_row[i]) continue;
      if (left || spent() || kbhit()) {
        left = true;
        break;
      }
      read(i);
    }
  } else {
    while (g_count_next < rows) {
      const int i = g_count_next;
      if (dir[i] || g_row[i]) {
        g_count_next++;
        continue;
      }
      if (left || spent() || kbhit()) {
        left = true;
        break;
      }
      read(i);
    }
  }
  if (left) console_wake_at(clock.now_ns());
}

void rio_music_footer(char *out, size_t n) {
  const int rows = dev_rows();
  int marked = 0;
  long long all_ms = 0, marked_ms = 0;
  for (int i = 0; i < rows; i++) {
    StoredMusic m;
    const long long ms = stored_music(i, &m) ? m.ms : 0;
    all_ms += ms;
    if (choosen[i] == 1) {
      marked++;
      marked_ms += ms;
    }
  }
  // Free memory as MP3 at 128 kbit/s: 128 bits a millisecond.
  const long long fits = remaining > 0 ? (long long)remaining * 1024 * 8 / 128 : 0;
  char t[24], f[24];
  sum_text(marked ? marked_ms : all_ms, t, sizeof t);
  sum_text(fits, f, sizeof f);
  int len;
  if (marked)
    len = snprintf(out, n, " %i marked %s; %s fits at 128k", marked, t, f);
  else
    len = snprintf(out, n, " %i file(s) %s; %s fits at 128k", rows, t, f);
  // Long figures (hours on both sides) leave out the count, never the figures.
  if (len > 38) snprintf(out, n, " %s; %s fits at 128k", t, f);
}

void hd_music_footer(char *out, size_t n) {
  sync_rows();
  const int rows = static_cast<int>(g_row.size());
  int marked = 0;
  unsigned long long bytes = 0;
  for (int i = 0; i < rows; i++) {
    if (hd_choosen[i] == 1 && !dir[i]) {
      marked++;
      bytes += hd_size[i];
    }
  }
  long long ms = 0;
  bool counting = false;
  for (int i = 0; i < rows; i++) {
    if (dir[i] || (marked && hd_choosen[i] != 1)) continue;
    if (g_row[i])
      ms += g_row[i]->ms;
    else
      counting = true;
  }
  char t[24];
  sum_text(ms, t, sizeof t);
  // CP437 0xF2, "≥": the files not yet read will add to the figure.
  const char *least = counting ? "\xF2" : "";
  if (marked)
    snprintf(out, n, " %6llu KB on %4i file(s), %s%s", bytes / 1024, marked, least, t);
  else
    snprintf(out, n, " %6i File(s) found, %s%s", hd_n_files, least, t);
}

size_t music_cached() {
  return g_cache.size();
}

unsigned long music_reads() {
  return g_reads;
}

void music_forget() {
  g_cache.clear();
  g_rows_valid = false;
  g_row.clear();
  g_count_next = 0;
  g_reads = 0;
}
