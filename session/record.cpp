// The player's record: read once, kept in memory, written whole after each
// file stored.
#include "session/record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/names.h"
#include "audio/probe.h"
#include "audio/tags.h"
#include "devicelink/crio.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/statefile.h"
#include "session/session.h"

namespace {

// A record file is read only up to this size: more is no record of 4096 entries.
constexpr size_t FILE_MAX = 4u << 20;

bool g_on = false;
std::string g_who;  // "" while the player is named by its port
bool g_read = false;
std::vector<RecordEntry> g_entries;

std::string identity() {
  if (!g_who.empty() || !cRio) return g_who;
  char port[32];
  snprintf(port, sizeof port, "LPT port 0x%X", static_cast<unsigned>(cRio->m_iPortBase));
  return port;
}

std::string file_name(const std::string &who) {
  uint32_t h = 2166136261u;
  for (unsigned char c : who) h = (h ^ c) * 16777619u;
  char f[32];
  snprintf(f, sizeof f, "record-%08x", h);
  return f;
}

// A text as one field: the separators become spaces.
std::string field(const std::string &s) {
  std::string f = s;
  for (char &c : f)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return f;
}

std::vector<std::string> split(const std::string &line, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = line.find(sep, from)) != std::string::npos; from = at + 1)
    parts.push_back(line.substr(from, at - from));
  parts.push_back(line.substr(from));
  return parts;
}

// A whole decimal number of `s` in [lo, hi]: true with it in `out`.
bool number(const std::string &s, long long lo, long long hi, long long *out) {
  if (s.empty() || s.size() > 20) return false;
  char *end = nullptr;
  const long long v = strtoll(s.c_str(), &end, 10);
  if (*end != 0 || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool entry_line(const std::string &line, RecordEntry *e) {
  const std::vector<std::string> f = split(line, '\t');
  long long size, date, ms, kbps, track;
  if (f.size() != 12 || f[0].empty() || f[2].size() != 8 || !number(f[1], 0, INT32_MAX, &size) ||
      !number(f[3], 0, INT64_MAX, &date) || !number(f[4], 0, INT64_MAX, &ms) ||
      !number(f[5], 0, 100000, &kbps) || !number(f[6], 0, 100000, &track))
    return false;
  for (int i = 0; i < 4; i++) {
    char *end = nullptr;
    const std::string byte = f[2].substr(static_cast<size_t>(2 * i), 2);
    const long v = strtol(byte.c_str(), &end, 16);
    if (*end != 0 || byte[0] == '-' || byte[0] == '+' || byte[0] == ' ') return false;
    e->props[i] = static_cast<unsigned char>(v);
  }
  utf8_to_cp437(f[0].c_str(), &e->name);
  if (e->name.size() >= static_cast<size_t>(CRIO_SIZE_NAME)) return false;
  e->size = static_cast<uint32_t>(size);
  e->date = date;
  e->ms = ms;
  e->kbps = static_cast<int>(kbps);
  e->track = static_cast<int>(track);
  e->fill = f[7];
  e->source = f[8];
  e->artist = f[9];
  e->title = f[10];
  e->album = f[11];
  return true;
}

bool same_key(const RecordEntry &e, const char *name, uint32_t size, const unsigned char props[4]) {
  return e.size == size && memcmp(e.props, props, 4) == 0 && e.name == name;
}

// The entry for the player's file `name` as the link's directory holds it:
// its key, from the first entry of that name. false when there is none.
bool stored_key(const char *name, RecordEntry *e) {
  const CDirBlock &d = cRio->m_cDirBlock;
  const int count = d.m_cDirHeader.m_usCountEntry < CRIO_MAX_ENTRY ? d.m_cDirHeader.m_usCountEntry
                                                                   : CRIO_MAX_ENTRY;
  for (int i = 0; i < count; i++) {
    const CDirEntry &x = d.m_acDirEntry[i];
    if (strncmp(x.m_szName, name, CRIO_SIZE_NAME) != 0 || x.m_lSize < 0) continue;
    e->name = name;
    e->size = static_cast<uint32_t>(x.m_lSize);
    memcpy(e->props, x.m_aucProperty, 4);
    return true;
  }
  return false;
}

// What the PC file says of itself: its tags, the play time and mean bit
// rate of what was sent (a stream sent as it is starts with the header the
// entry holds; a converted one has the rate of its own frames).
void known_of(const char *dos_source, RecordEntry *e) {
  // A file not named as music that does not begin as audio went up byte for
  // byte, no song: the tag or frames further in it (a PDF or a disk image
  // holding a song) are not its own.
  AudioProbe p;
  const bool probed = audio_probe_file(dos_source, &p) != 0;
  if (probed) audio_judge_by_name(&p, dos_source);
  if (!audio_named_as_music(dos_source) && (!probed || p.format == AUDIO_NONE)) return;
  AudioTags t;
  if (audio_read_tags(dos_source, &t)) {
    e->artist = field(t.artist);
    e->title = field(t.title);
    e->album = field(t.album);
    e->track = t.track > 0 ? t.track : 0;
  }
  if (!probed || p.format == AUDIO_NONE || p.ms <= 0) return;
  e->ms = p.ms;
  e->kbps = p.kbps > 0 ? p.kbps : 0;
  const unsigned char head[4] = {e->props[3], e->props[2], e->props[1], e->props[0]};
  const uint32_t first =
      static_cast<uint32_t>(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
  AudioProbe sent;
  if (first != p.first_header && audio_from_header(head, e->size, &sent) && sent.kbps > 0)
    e->kbps = sent.kbps;
}

}  // namespace

void record_enable(const char *who) {
  g_on = true;
  g_who = who ? who : "";
  g_read = false;
  g_entries.clear();
}

void record_disable() {
  g_on = false;
  g_who.clear();
  g_read = false;
  g_entries.clear();
}

std::string record_text(const std::string &who, const std::vector<RecordEntry> &entries) {
  std::string text = std::string(RECORD_MAGIC) + "\n" + field(who) + "\n";
  for (const RecordEntry &e : entries) {
    const std::string name = cp437_to_utf8(e.name.c_str());
    if (name.empty() || name != field(name)) continue;
    char nums[160];
    snprintf(nums, sizeof nums, "\t%u\t%02x%02x%02x%02x\t%lld\t%lld\t%d\t%d\t", e.size, e.props[0],
             e.props[1], e.props[2], e.props[3], e.date, e.ms, e.kbps, e.track);
    text += name + nums + field(e.fill) + "\t" + field(e.source) + "\t" + field(e.artist) + "\t" +
            field(e.title) + "\t" + field(e.album) + "\n";
  }
  return text;
}

std::vector<RecordEntry> record_parse(const std::string &text, const std::string &who) {
  std::vector<RecordEntry> entries;
  const std::vector<std::string> lines = split(text, '\n');
  // Another player's record (two identities of one hash) is none of this one's.
  if (lines.size() < 2 || lines[0] != RECORD_MAGIC || lines[1] != field(who)) return entries;
  for (size_t i = 2; i < lines.size(); i++) {
    RecordEntry e;
    if (entry_line(lines[i], &e)) entries.push_back(std::move(e));
  }
  if (entries.size() > RECORD_MAX)
    entries.erase(entries.begin(), entries.end() - static_cast<long>(RECORD_MAX));
  return entries;
}

const std::vector<RecordEntry> &record_entries() {
  if (g_on && !g_read) {
    g_read = true;
    std::string buf(FILE_MAX, '\0');
    const long n = state_read(file_name(identity()).c_str(), buf.data(), buf.size());
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    g_entries = record_parse(buf, identity());
  }
  return g_entries;
}

const RecordEntry *record_find(const char *name, uint32_t size, const unsigned char props[4]) {
  const std::vector<RecordEntry> &all = record_entries();
  // The newest first: a key stored again is the later file's.
  for (auto e = all.rbegin(); e != all.rend(); ++e)
    if (same_key(*e, name, size, props)) return &*e;
  return nullptr;
}

std::vector<const RecordEntry *> record_sent_from(const std::string &source) {
  std::vector<const RecordEntry *> from;
  const std::vector<RecordEntry> &all = record_entries();
  for (auto e = all.rbegin(); e != all.rend(); ++e)
    if (e->source == source) from.push_back(&*e);
  return from;
}

int record_stored(const char *name, const char *dos_source, const char *fill, char *why, size_t n) {
  if (why && n) why[0] = 0;
  if (!g_on) return 1;
  RecordEntry e;
  if (!stored_key(name, &e)) {
    if (why && n) snprintf(why, n, "'%s' is not on the player", name);
    return 0;
  }
  if (dos::host_path(dos_source, &e.source) != 0) e.source = dos_source;
  known_of(dos_source, &e);
  e.date = dos::time();
  e.fill = fill ? fill : "";
  record_entries();
  for (auto k = g_entries.begin(); k != g_entries.end();)
    k = same_key(*k, e.name.c_str(), e.size, e.props) ? g_entries.erase(k) : k + 1;
  g_entries.push_back(std::move(e));
  if (g_entries.size() > RECORD_MAX) g_entries.erase(g_entries.begin());
  const std::string text = record_text(identity(), g_entries);
  char reason[512];
  if (state_write(file_name(identity()).c_str(), text.data(), text.size(), reason, sizeof reason))
    return 1;
  if (why && n) snprintf(why, n, "%s", reason);
  return 0;
}
