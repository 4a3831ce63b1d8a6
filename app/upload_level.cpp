// The level of the songs that go as they are, and their gain as they are sent.
#include "app/upload_level.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "app/settings.h"
#include "app/upload_batch.h"
#include "audio/decode.h"
#include "audio/loudness.h"
#include "audio/mp3gain.h"
#include "devicelink/crio.h"
#include "platform/statefile.h"
#include "session/session.h"

namespace {

// The decoded peak a song that goes as it is may reach: full scale, where
// the player's decoder would clip.
constexpr double LEVEL_CLIP_DBFS = 0.0;

// What the gain of a copy's first frame is known by: where the copy starts,
// its size, its first bytes and when it was stored.
using CopyKey = std::tuple<unsigned, int32_t, uint32_t, int32_t>;
std::map<CopyKey, std::vector<unsigned char>> g_copy_gains;  // read, sent, or from the file
bool g_copies_on = false;                                    // the file is read and written
bool g_copies_read = false;
std::string g_copies_who;  // "" while the player is named by its port

// The copies' file holds this many at most: those stored last.
constexpr size_t COPIES_MAX = 4096;

std::string copies_identity() {
  if (!g_copies_who.empty() || !cRio) return g_copies_who;
  char port[32];
  snprintf(port, sizeof port, "LPT port 0x%X", static_cast<unsigned>(cRio->m_iPortBase));
  return port;
}

std::string copies_file() {
  uint32_t h = 2166136261u;
  for (unsigned char c : copies_identity()) h = (h ^ c) * 16777619u;
  char f[32];
  snprintf(f, sizeof f, "copies-%08x", h);
  return f;
}

// The key of entry `e`, its fields copied out (they are packed).
CopyKey copy_key(const CDirEntry &e) {
  const unsigned block = e.m_usPos32KBlock;
  const int32_t size = e.m_lSize, time = e.m_lTimeUpload;
  uint32_t props = 0;
  memcpy(&props, e.m_aucProperty, sizeof props);
  return {block, size, props, time};
}

// Reads the copies' file once (a line that does not read so is passed over).
void read_copies() {
  if (!g_copies_on || g_copies_read) return;
  g_copies_read = true;
  std::string text;
  if (!cache_read(copies_file().c_str(), &text)) return;
  size_t at = 0;
  auto line = [&](std::string *out) {
    if (at >= text.size()) return false;
    const size_t end = std::min(text.find('\n', at), text.size());
    *out = text.substr(at, end - at);
    at = end + 1;
    return true;
  };
  std::string l;
  if (!line(&l) || l != COPIES_MAGIC || !line(&l) || l != copies_identity()) return;
  while (line(&l)) {
    unsigned block, props;
    int size, time, used = 0;
    char hex[16] = "";
    if (sscanf(l.c_str(), "%u %d %x %d %8[0-9a-f]%n", &block, &size, &props, &time, hex, &used) !=
            5 ||
        static_cast<size_t>(used) != l.size() || strlen(hex) % 2 != 0)
      continue;
    std::vector<unsigned char> gains;
    for (size_t k = 0; hex[k]; k += 2) {
      const char two[3] = {hex[k], hex[k + 1], 0};
      gains.push_back(static_cast<unsigned char>(strtoul(two, nullptr, 16)));
    }
    g_copy_gains[{block, size, static_cast<uint32_t>(props), time}] = gains;
  }
}

// Writes the copies' file whole (the newest COPIES_MAX).
void write_copies() {
  if (!g_copies_on) return;
  std::vector<std::pair<CopyKey, const std::vector<unsigned char> *>> all;
  for (const auto &[key, gains] : g_copy_gains) all.push_back({key, &gains});
  std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) {
    return std::get<3>(a.first) > std::get<3>(b.first);
  });
  if (all.size() > COPIES_MAX) all.resize(COPIES_MAX);
  std::string text = std::string(COPIES_MAGIC) + "\n" + copies_identity() + "\n";
  for (const auto &[key, gains] : all) {
    char l[96];
    int n = snprintf(l, sizeof l, "%u %d %08x %d ", std::get<0>(key), std::get<1>(key),
                     std::get<2>(key), std::get<3>(key));
    for (unsigned char g : *gains)
      n += snprintf(l + n, sizeof l - static_cast<size_t>(n), "%02x", g);
    text += std::string(l) + "\n";
  }
  char why[256];
  cache_replace(copies_file().c_str(), text.data(), text.size(), why, sizeof why);
}

}  // namespace

void forget_copy_gains() {
  // Without the file each command reads the copies again: a key's upload
  // time alone may not tell two copies of one second apart.
  if (!g_copies_on) g_copy_gains.clear();
}

void copy_gains_enable(const char *who) {
  g_copies_on = true;
  g_copies_who = who ? who : "";
  g_copies_read = false;
  g_copy_gains.clear();
}

void copy_gains_disable() {
  g_copies_on = false;
  g_copies_read = false;
  g_copies_who.clear();
  g_copy_gains.clear();
}

void copy_gains_sent(const char *name, const unsigned char *first, size_t n) {
  const CDirBlock &dir = cRio->m_cDirBlock;
  const int entries = std::min<int>(dir.m_cDirHeader.m_usCountEntry, CRIO_MAX_ENTRY);
  for (int i = entries; i-- > 0;) {
    if (strncmp(dir.m_acDirEntry[i].m_szName, name, CRIO_SIZE_NAME) != 0) continue;
    std::vector<unsigned char> gains(4);
    gains.resize(static_cast<size_t>(mp3_first_gains(first, n, gains.data())));
    if (gains.empty()) return;  // no MP3: nothing to tell
    read_copies();
    g_copy_gains[copy_key(dir.m_acDirEntry[i])] = gains;
    write_copies();
    return;
  }
}

GainSource::GainSource(UploadSource &inner, int steps) : inner_(inner), steps_(steps) {
  name = inner.name;
  shown = inner.shown;
  size = inner.size;
  memcpy(head, inner.head, sizeof head);
  head_bytes = inner.head_bytes;
  ms = inner.ms;
}

int GainSource::Start(char *why, size_t n) {
  std::vector<unsigned char> bytes;
  if (!source_bytes(inner_, inner_.size, &bytes, why, n)) return 0;
  mp3_gain_apply(bytes.data(), bytes.size(), steps_);
  first_.assign(bytes.begin(),
                bytes.begin() + static_cast<long>(std::min<size_t>(CRIO_SIZE_PAGE, bytes.size())));
  bytes_ = std::make_unique<MemorySource>(name.c_str(), std::move(bytes), shown.c_str());
  return bytes_->Start(why, n);
}

int GainSource::Read(void *buf, size_t n, char *why, size_t why_n) {
  return bytes_ && bytes_->Read(buf, n, why, why_n);
}

int source_bytes(UploadSource &s, int64_t max, std::vector<unsigned char> *out, char *why,
                 size_t n) {
  out->clear();
  if (!s.Start(why, n)) return 0;
  const auto total = static_cast<size_t>(std::max<int64_t>(0, std::min(max, s.size)));
  out->resize(total);
  for (size_t at = 0; at < total;) {
    const size_t k = std::min<size_t>(32768, total - at);
    if (!s.Read(out->data() + at, k, why, n)) return 0;
    at += k;
  }
  return 1;
}

int copy_first_gains(const CDirBlock &dir, int i, unsigned char out[4], bool read) {
  const CDirEntry &e = dir.m_acDirEntry[i];
  const CopyKey key = copy_key(e);
  read_copies();
  auto known = g_copy_gains.find(key);
  if (known == g_copy_gains.end()) {
    if (!read) return -1;
    const unsigned block = std::get<0>(key);
    const int32_t size = std::get<1>(key);
    unsigned char page[CRIO_SIZE_PAGE], rec[sizeof(CEnd512ByteBlock)];
    std::vector<unsigned char> gains(4);
    const int rc = block < CRIO_MAX_32KBLOCK ? cRio->RxFirstPage(block, page, rec) : 0;
    const size_t bytes = std::min<size_t>(sizeof page, static_cast<size_t>(std::max(0, size)));
    gains.resize(rc == 1 ? static_cast<size_t>(mp3_first_gains(page, bytes, gains.data())) : 0);
    known = g_copy_gains.emplace(key, gains).first;
    if (rc == 1) write_copies();
  }
  std::copy(known->second.begin(), known->second.end(), out);
  return static_cast<int>(known->second.size());
}

namespace {

// Why the gain of the MPEG stream that begins `bytes` (or its ID3v2 tag)
// cannot move, from what its walk said.
std::string cannot_move(const std::vector<unsigned char> &bytes, const char *walk_why) {
  if (memcmp(bytes.data(), "ID3", 3) == 0) return "--keep-tags sends its tags with it";
  if (strncmp(walk_why, "no frame at", 11) == 0) return std::string(walk_why) + " of its audio";
  return walk_why;
}

// The steps that bring a song (or an album) from `loud` to the target;
// none for silence. Held lower where the decoded peak `peak` would pass
// full scale, and where a coded granule's field of the song walked would
// leave 0..255.
int steps_for(double loud, double peak, const Mp3GainWalk &walk, const char **held) {
  *held = nullptr;
  if (loud <= LOUDNESS_FLOOR) return 0;
  int steps = static_cast<int>(std::lround((LEVEL_TARGET_LUFS - loud) / MP3_GAIN_STEP_DB));
  if (peak > LOUDNESS_FLOOR && steps > 0) {
    const int up = static_cast<int>(std::floor((LEVEL_CLIP_DBFS - peak) / MP3_GAIN_STEP_DB + 1e-9));
    if (up < steps) {
      steps = std::max(0, up);
      *held = "its peak";
    }
  }
  const int fits = mp3_gain_limit(walk, steps);
  if (fits != steps) *held = "its gain fields";
  return fits;
}

// Whether row `r` is named, sized and begins as a file of the player's
// directory as loaded: a copy it may be.
bool may_be_on_player(const UploadRow &r) {
  const CDirBlock &dir = cRio->m_cDirBlock;
  const int entries = std::min<int>(dir.m_cDirHeader.m_usCountEntry, CRIO_MAX_ENTRY);
  for (int i = 0; i < entries; i++) {
    const CDirEntry &e = dir.m_acDirEntry[i];
    const int32_t size = e.m_lSize;
    if (size != r.bytes() || strncmp(e.m_szName, r.name().c_str(), CRIO_SIZE_NAME) != 0) continue;
    bool same = true;
    for (int k = 0; k < 4; k++) same = same && e.m_aucProperty[k] == r.source->head[3 - k];
    if (same) return true;
  }
  return false;
}

}  // namespace

void UploadBatch::set_level() {
  if (levelled_) return;
  levelled_ = true;
  // Under no level nothing is read: a copy levelled before stays as it is
  // (telling one means reading every copy's first page back, about 0.1 s a
  // song at the normal link, on every sync).
  if (choice_.level == LEVEL_OFF) {
    // Only what the copies' file knows tells a copy levelled before.
    for (size_t i = 0; i < rows.size(); i++) {
      UploadRow &r = rows[i];
      auto *pc = dynamic_cast<PcFileSource *>(r.source.get());
      char why[SOURCE_WHY_SIZE] = "";
      std::vector<unsigned char> first;
      if (!pc || r.not_audio || !may_be_on_player(r) || !pc->Measure(why, sizeof why)) continue;
      if (source_bytes(*pc, CRIO_SIZE_PAGE, &first, why, sizeof why))
        r.sent_gains_n = mp3_first_gains(first.data(), first.size(), r.sent_gains);
      pc->Release();
    }
    return;
  }
  conv_.set_level(choice_.level);
  // The songs a copy on the player may hold: what they would be sent as is
  // compared with it. The others are levelled once chosen (measure).
  for (size_t i = 0; i < rows.size(); i++)
    if (may_be_on_player(rows[i])) level_row(i);
}

std::pair<double, double> UploadBatch::album_of(const std::string &folder) {
  auto known = albums_.find(folder);
  if (known != albums_.end()) return known->second;
  std::vector<SongLoudness> songs;
  double peak = LOUDNESS_FLOOR;
  for (const UploadRow &r : rows) {
    if (r.not_audio || !dynamic_cast<PcFileSource *>(r.source.get()) ||
        song_folder(r.path) != folder)
      continue;
    SongLoudness l;
    char why[256];
    if (!audio_loudness(r.path.c_str(), DEC_MPG123, 0, &l, why, sizeof why)) continue;
    songs.push_back(l);
    peak = std::max(peak, l.peak_db);
  }
  const std::pair<double, double> album{album_loudness(songs.data(), songs.size()), peak};
  albums_[folder] = album;
  return album;
}

void UploadBatch::level_row(size_t i) {
  UploadRow &r = rows[i];
  auto *pc = dynamic_cast<PcFileSource *>(r.source.get());
  if (choice_.level == LEVEL_OFF || r.level_done || !pc || r.not_audio) return;
  r.level_done = true;
  char why[SOURCE_WHY_SIZE] = "";
  if (!pc->Measure(why, sizeof why)) return;  // its upload says why
  // Its first page (what a copy is told by), then, for an MPEG stream,
  // the whole song.
  std::vector<unsigned char> bytes;
  int read = source_bytes(*pc, CRIO_SIZE_PAGE, &bytes, why, sizeof why);
  const bool mpeg = bytes.size() >= 4 && ((bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0) ||
                                          memcmp(bytes.data(), "ID3", 3) == 0);
  std::vector<unsigned char> first = bytes;
  if (read && mpeg && pc->size > CRIO_SIZE_PAGE)
    read = source_bytes(*pc, pc->size, &bytes, why, sizeof why);
  pc->Release();
  if (!read || !mpeg) return;
  r.levelled = true;
  Mp3GainWalk walk;
  if (!mp3_gain_walk(bytes.data(), bytes.size(), &walk, why, sizeof why)) {
    r.as_is = cannot_move(bytes, why);
    return;
  }
  SongLoudness l;
  if (!audio_loudness(r.path.c_str(), DEC_MPG123, 0, &l, why, sizeof why)) {
    r.as_is = "it cannot be measured";
    return;
  }
  // Album: the folder's one gain, held by the highest peak among its songs.
  const std::pair<double, double> loud = choice_.level == LEVEL_ALBUM
                                             ? album_of(song_folder(r.path))
                                             : std::pair<double, double>{l.lufs, l.peak_db};
  r.gain_steps = steps_for(loud.first, loud.second, walk, &r.held);
  r.read_copy = true;
  mp3_gain_apply(first.data(), first.size(), r.gain_steps);
  r.sent_gains_n = mp3_first_gains(first.data(), first.size(), r.sent_gains);
}

void UploadBatch::unlevel() {
  for (UploadRow &r : rows) {
    r.levelled = false;
    r.gain_steps = 0;
    r.as_is.clear();
    r.held = nullptr;
    r.sent_gains_n = 0;
  }
}
