// The library index in memory, read from its file once and written back at
// the end (libindex.h says the format).
#include "audio/libindex.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/dos.h"
#include "platform/statefile.h"

namespace {

constexpr char MAGIC[8] = {'Z', 'U', 'N', 'A', 'I', 'D', 'X', 1};

// Field ids: never reuse a number.
enum FieldId : uint64_t {
  FIELD_PROBE = 1,
  FIELD_TAGS = 2,
  FIELD_LOUDNESS = 3,
  FIELD_NUMBERS = 4,
  FIELD_DAMAGED = 5,
};

// Loudness is kept in thousandths of a dB.
int64_t milli(double db) {
  return std::llround(db * 1000.0);
}

struct Entry {
  SongKey key;
  SongFacts facts;
};

std::mutex g_m;
bool g_on = false;
bool g_loaded = false;
bool g_dirty = false;  // learnt something, or read a damaged file: write it at the end
std::unordered_map<std::string, Entry> g_entries;

uint64_t fnv1a(const char *p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; i++) h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ull;
  return h;
}

// ---- writing ----

void put_varint(std::string *out, uint64_t v) {
  while (v >= 0x80) {
    out->push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out->push_back(static_cast<char>(v));
}

void put_signed(std::string *out, int64_t v) {
  put_varint(out, (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
}

void put_text(std::string *out, const char *s) {
  const size_t n = strlen(s);
  put_varint(out, n);
  out->append(s, n);
}

void put_field(std::string *out, FieldId id, const std::string &bytes) {
  put_varint(out, id);
  put_varint(out, bytes.size());
  *out += bytes;
}

void put_fields(std::string *out, const SongFacts &f) {
  std::string b;
  if (f.has & FACT_PROBE) {
    const AudioProbe &p = f.probe;
    for (int64_t v : {static_cast<int64_t>(p.format), static_cast<int64_t>(p.verdict),
                      static_cast<int64_t>(p.mpeg_version), static_cast<int64_t>(p.layer),
                      static_cast<int64_t>(p.rate), static_cast<int64_t>(p.channels),
                      static_cast<int64_t>(p.kbps), static_cast<int64_t>(p.max_kbps),
                      static_cast<int64_t>(p.vbr), static_cast<int64_t>(p.free_format),
                      static_cast<int64_t>(p.ms), static_cast<int64_t>(p.frames)})
      put_signed(&b, v);
    for (uint64_t v : {p.size, p.audio_start, p.audio_end, static_cast<uint64_t>(p.first_header)})
      put_varint(&b, v);
    put_text(&b, p.reason);
    // What an upload of it leaves out, and how a file not named as music is judged.
    const int kept_gaps = p.gaps < AUDIO_MAX_GAPS ? p.gaps : AUDIO_MAX_GAPS;
    for (int64_t v : {static_cast<int64_t>(p.begins_as_audio), static_cast<int64_t>(p.changes),
                      static_cast<int64_t>(p.gaps)})
      put_signed(&b, v);
    for (int k = 0; k < kept_gaps; k++) {
      put_varint(&b, p.gap_at[k]);
      put_varint(&b, p.gap_len[k]);
    }
    put_field(out, FIELD_PROBE, b);
  }
  if (f.has & FACT_TAGS) {
    const AudioTags &t = f.tags;
    b.clear();
    put_varint(&b, f.tagged ? 1 : 0);
    put_text(&b, t.artist);
    put_text(&b, t.title);
    put_text(&b, t.album);
    for (int64_t v :
         {static_cast<int64_t>(t.track), static_cast<int64_t>(t.disc), static_cast<int64_t>(t.year),
          static_cast<int64_t>(t.ms), static_cast<int64_t>(t.kbps), static_cast<int64_t>(t.rate),
          static_cast<int64_t>(t.channels)})
      put_signed(&b, v);
    put_text(&b, t.format);
    put_field(out, FIELD_TAGS, b);
  }
  if (f.has & FACT_LOUDNESS) {
    const SongLoudness &l = f.loudness;
    b.clear();
    for (int64_t v : {milli(l.lufs), milli(l.peak_db), l.frames, static_cast<int64_t>(l.rate),
                      static_cast<int64_t>(l.true_peak != 0)})
      put_signed(&b, v);
    put_field(out, FIELD_LOUDNESS, b);
  }
  if (f.has & FACT_NUMBERS) {
    b.clear();
    put_signed(&b, f.track);
    put_signed(&b, f.disc);
    put_field(out, FIELD_NUMBERS, b);
  }
  if (f.has & FACT_DAMAGED) {
    b.clear();
    put_text(&b, f.damaged);
    put_field(out, FIELD_DAMAGED, b);
  }
}

void put_entry(std::string *out, const std::string &path, const Entry &e) {
  std::string r;
  put_text(&r, path.c_str());
  put_varint(&r, e.key.size);
  put_signed(&r, e.key.mtime_ns);
  put_signed(&r, e.key.ctime_ns);
  put_varint(&r, e.key.dev);
  put_varint(&r, e.key.ino);
  put_fields(&r, e.facts);
  put_varint(out, r.size());
  *out += r;
}

// ---- reading ----

// Bytes taken from the front; any read past the end marks it bad.
struct Reader {
  std::string_view s;
  bool bad = false;

  uint64_t varint() {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (s.empty()) break;
      const unsigned char c = static_cast<unsigned char>(s[0]);
      s.remove_prefix(1);
      v |= static_cast<uint64_t>(c & 0x7F) << shift;
      if (!(c & 0x80)) return v;
    }
    bad = true;
    return 0;
  }
  int64_t signed64() {
    const uint64_t v = varint();
    return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
  }
  // A number that must fit an int.
  int small() {
    const int64_t v = signed64();
    if (v < INT_MIN || v > INT_MAX) bad = true;
    return bad ? 0 : static_cast<int>(v);
  }
  std::string_view bytes() {
    const uint64_t n = varint();
    if (bad || n > s.size()) {
      bad = true;
      return {};
    }
    std::string_view b = s.substr(0, n);
    s.remove_prefix(n);
    return b;
  }
  // A text into a buffer of `cap` bytes (cut to fit, NUL-terminated).
  void text(char *out, size_t cap) {
    std::string_view b = bytes();
    const size_t n = b.size() < cap ? b.size() : cap - 1;
    if (n) memcpy(out, b.data(), n);
    out[n] = 0;
  }
};

// One field into `f`: 1, or 0 for a field that does not read as its kind.
// A field of an id not known here is skipped.
bool take_field(uint64_t id, std::string_view bytes, SongFacts *f) {
  Reader r{bytes};
  if (id == FIELD_PROBE) {
    AudioProbe &p = f->probe;
    p.format = r.small();
    p.verdict = r.small();
    p.mpeg_version = r.small();
    p.layer = r.small();
    p.rate = r.signed64();
    p.channels = r.small();
    p.kbps = r.small();
    p.max_kbps = r.small();
    p.vbr = r.small();
    p.free_format = r.small();
    p.ms = r.signed64();
    p.frames = r.signed64();
    p.size = r.varint();
    p.audio_start = r.varint();
    p.audio_end = r.varint();
    const uint64_t head = r.varint();
    p.first_header = static_cast<uint32_t>(head);
    r.text(p.reason, sizeof p.reason);
    if (head > UINT32_MAX) r.bad = true;
    // A probe kept without its gaps (by an earlier program) is probed again.
    if (r.s.empty()) return !r.bad;
    p.begins_as_audio = r.small();
    p.changes = r.small();
    p.gaps = r.small();
    if (p.gaps < 0) r.bad = true;
    for (int k = 0; k < p.gaps && k < AUDIO_MAX_GAPS; k++) {
      p.gap_at[k] = r.varint();
      p.gap_len[k] = r.varint();
    }
    f->has |= FACT_PROBE;
  } else if (id == FIELD_TAGS) {
    AudioTags &t = f->tags;
    f->tagged = r.varint() != 0;
    r.text(t.artist, sizeof t.artist);
    r.text(t.title, sizeof t.title);
    r.text(t.album, sizeof t.album);
    t.track = r.small();
    t.disc = r.small();
    t.year = r.small();
    t.ms = r.signed64();
    t.kbps = r.small();
    // An entry of an older program ends here: its tags are read again,
    // for the figures it lacks.
    if (r.s.empty()) return !r.bad;
    t.rate = r.small();
    t.channels = r.small();
    r.text(t.format, sizeof t.format);
    f->has |= FACT_TAGS;
  } else if (id == FIELD_LOUDNESS) {
    SongLoudness &l = f->loudness;
    const int64_t lufs = r.signed64(), peak = r.signed64();
    l.frames = r.signed64();
    l.rate = r.small();
    l.true_peak = r.small() != 0;
    // Nothing below the floor, nothing a meter would not say.
    const int64_t floor = milli(LOUDNESS_FLOOR);
    if (lufs < floor || peak < floor || lufs > 100000 || peak > 100000 || l.frames < 0)
      r.bad = true;
    l.lufs = lufs / 1000.0;
    l.peak_db = peak / 1000.0;
    f->has |= FACT_LOUDNESS;
  } else if (id == FIELD_NUMBERS) {
    f->track = r.small();
    f->disc = r.small();
    f->has |= FACT_NUMBERS;
  } else if (id == FIELD_DAMAGED) {
    r.text(f->damaged, sizeof f->damaged);
    // A verdict without its reason says nothing a user could act on.
    if (!f->damaged[0]) r.bad = true;
    f->has |= FACT_DAMAGED;
  }
  return !r.bad;
}

// One record: 1, or 0 for one that does not read.
bool take_entry(std::string_view rec) {
  Reader r{rec};
  std::string_view path = r.bytes();
  Entry e;
  e.key.size = r.varint();
  e.key.mtime_ns = r.signed64();
  e.key.ctime_ns = r.signed64();
  e.key.dev = r.varint();
  e.key.ino = r.varint();
  while (!r.bad && !r.s.empty()) {
    const uint64_t id = r.varint();
    std::string_view bytes = r.bytes();
    if (!r.bad && !take_field(id, bytes, &e.facts)) return false;
  }
  if (r.bad || path.empty()) return false;
  g_entries[std::string(path)] = e;
  return true;
}

// Reads the index's file, once. A file that does not read whole is dropped
// (and written again at the end).
void load() {
  if (g_loaded) return;
  g_loaded = true;
  std::string file;
  if (!cache_read(LIBRARY_INDEX_FILE, &file)) return;
  const size_t body = file.size() >= sizeof MAGIC + 8 ? file.size() - 8 : 0;
  uint64_t sum = 0;
  for (int i = 0; i < 8 && body; i++)
    sum |= static_cast<uint64_t>(static_cast<unsigned char>(file[body + i])) << (8 * i);
  bool ok =
      body && memcmp(file.data(), MAGIC, sizeof MAGIC) == 0 && fnv1a(file.data(), body) == sum;
  Reader r{ok ? std::string_view(file.data() + sizeof MAGIC, body - sizeof MAGIC)
              : std::string_view()};
  while (ok && !r.s.empty()) {
    std::string_view rec = r.bytes();
    ok = !r.bad && take_entry(rec);
  }
  if (!ok) {
    g_entries.clear();
    g_dirty = true;
  }
}

int save_locked(char *why, size_t n) {
  if (!g_dirty) return 1;
  std::string out(MAGIC, sizeof MAGIC);
  out.reserve(g_entries.size() * 160 + 16);
  for (const auto &[path, e] : g_entries) put_entry(&out, path, e);
  const uint64_t sum = fnv1a(out.data(), out.size());
  for (int i = 0; i < 8; i++) out.push_back(static_cast<char>(sum >> (8 * i)));
  if (!cache_replace(LIBRARY_INDEX_FILE, out.data(), out.size(), why, n)) return 0;
  g_dirty = false;
  return 1;
}

void save_at_exit() {
  char why[512];
  std::lock_guard<std::mutex> lock(g_m);
  // A cache: a write that fails costs the next command its reading, no more.
  if (g_on) (void)save_locked(why, sizeof why);
}

}  // namespace

void library_index_enable(bool on) {
  static std::once_flag once;
  if (on) std::call_once(once, [] { std::atexit(save_at_exit); });
  std::lock_guard<std::mutex> lock(g_m);
  g_on = on;
}

int library_key_of(const char *host, SongKey *key) {
  dos::stat_t st;
  if (dos::host_status(host, &st) != 0) return 0;
  key->size = static_cast<uint64_t>(st.st_size);
  key->mtime_ns = st.st_mtime_ns;
  key->ctime_ns = st.st_ctime_ns;
  key->dev = st.st_dev;
  key->ino = st.st_ino;
  return 1;
}

int library_find(const char *path, std::string *host, SongKey *key, SongFacts *facts) {
  {
    std::lock_guard<std::mutex> lock(g_m);
    if (!g_on) return 0;
  }
  if (dos::host_path(path, host) != 0 || !library_key_of(host->c_str(), key)) return 0;
  std::lock_guard<std::mutex> lock(g_m);
  load();
  auto it = g_entries.find(*host);
  *facts = it != g_entries.end() && it->second.key == *key ? it->second.facts : SongFacts();
  return 1;
}

void library_keep(const std::string &host, const SongKey &key, const SongFacts &facts) {
  std::lock_guard<std::mutex> lock(g_m);
  if (!g_on) return;
  load();
  Entry &e = g_entries[host];
  e.key = key;
  e.facts = facts;
  g_dirty = true;
}

void library_keep_damaged(const char *host, const SongKey &key, const char *why) {
  SongKey now;
  if (!why[0] || !library_key_of(host, &now) || !(now == key)) return;
  std::lock_guard<std::mutex> lock(g_m);
  if (!g_on) return;
  load();
  Entry &e = g_entries[host];
  // The facts of the file as it stands stay beside the verdict.
  if (!(e.key == key)) e = Entry{key, SongFacts()};
  e.facts.has |= FACT_DAMAGED;
  snprintf(e.facts.damaged, sizeof e.facts.damaged, "%s", why);
  g_dirty = true;
}

int library_damaged(const char *path, char *why, size_t n) {
  std::string host;
  SongKey key;
  SongFacts facts;
  if (!library_find(path, &host, &key, &facts) || !(facts.has & FACT_DAMAGED)) return 0;
  snprintf(why, n, "%s", facts.damaged);
  return 1;
}

int library_index_save(char *why, size_t n) {
  std::lock_guard<std::mutex> lock(g_m);
  return save_locked(why, n);
}

void library_index_reset() {
  std::lock_guard<std::mutex> lock(g_m);
  g_entries.clear();
  g_loaded = false;
  g_dirty = false;
}
