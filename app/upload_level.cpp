// The level of the songs that go as they are, and their gain as they are sent.
#include "app/upload_level.h"

#include <algorithm>
#include <cmath>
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
#include "session/session.h"

namespace {

// The decoded peak a song that goes as it is may reach: full scale, where
// the player's decoder would clip.
constexpr double LEVEL_CLIP_DBFS = 0.0;

// What the gain of a copy's first frame is known by: where the copy starts,
// its size and its first bytes.
using CopyKey = std::tuple<unsigned, int32_t, uint32_t>;
std::map<CopyKey, std::vector<unsigned char>> g_copy_gains;

}  // namespace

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

void forget_copy_gains() {
  g_copy_gains.clear();
}

int copy_first_gains(const CDirBlock &dir, int i, unsigned char out[4]) {
  const CDirEntry &e = dir.m_acDirEntry[i];
  // Copied out: the entry's fields are packed.
  const unsigned block = e.m_usPos32KBlock;
  const int32_t size = e.m_lSize;
  uint32_t props = 0;
  memcpy(&props, e.m_aucProperty, sizeof props);
  const CopyKey key{block, size, props};
  auto known = g_copy_gains.find(key);
  if (known == g_copy_gains.end()) {
    unsigned char page[CRIO_SIZE_PAGE], rec[sizeof(CEnd512ByteBlock)];
    std::vector<unsigned char> gains(4);
    const int rc = block < CRIO_MAX_32KBLOCK ? cRio->RxFirstPage(block, page, rec) : 0;
    const size_t bytes = std::min<size_t>(sizeof page, static_cast<size_t>(std::max(0, size)));
    gains.resize(rc == 1 ? static_cast<size_t>(mp3_first_gains(page, bytes, gains.data())) : 0);
    known = g_copy_gains.emplace(key, gains).first;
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
  if (choice_.level == LEVEL_OFF) return;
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
