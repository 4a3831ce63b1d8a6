// The command's one batch of conversions, and the source that sends a
// converted file.
#include "app/convert_up.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "app/settings.h"
#include "audio/convbatch.h"
#include "audio/convert.h"
#include "audio/encode.h"
#include "audio/libindex.h"
#include "audio/loudness.h"
#include "audio/mpeg.h"
#include "audio/probe.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/process.h"

namespace {

// The live batch, for the exit handler: an exit while it converts removes
// what its workers had not finished.
Conversions *g_live = nullptr;
ConvWaitHook g_hook = nullptr;

struct Waiting {
  ConvBatch *batch;
  const char *name;
};

// The wait's tick: an end signal or the hook's answer stops the batch.
int tick(void *ctx) {
  if (signal_stop_pending() || g_signal_pending || transfer_stop_asked()) return 0;
  if (!g_hook) return 1;
  const Waiting *w = static_cast<Waiting *>(ctx);
  double f = 0;
  if (convbatch_converting(w->batch, &f) < 0) f = 0;
  return g_hook(w->name, f);
}

// The first bytes of a converted stream as the encoder writes them before
// it knows the first frame's stereo decision; they stand until the file is
// converted.
void provisional_head(ConvertedSource *s, int kbps, int mark) {
  mp3_frame_header(kbps, s->channels, s->head, mark);
  s->head_bytes = 4;
  s->head_known = false;
}

// Reads the first four bytes of a cached file into the source's head.
void cached_head(ConvertedSource *s, const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  // A file that cannot be opened or is shorter than four bytes leaves the provisional head
  // standing, with head_known still false.
  if (!f) return;
  unsigned char h[4];
  if (fread(h, 1, 4, f) == 4) {
    memcpy(s->head, h, 4);
    s->head_bytes = 4;
    s->head_known = true;
  }
  fclose(f);
}

// Converts the host file `host` now, alone, so that its length is known
// (the cache then holds it); `b`, the command's batch, takes the end
// signals again after it. 1, or 0 with the reason.
int convert_now(ConvBatch *b, const char *host, int kind, int kbps, const char *name, char *why,
                size_t n) {
  ConvBatch *one = convbatch_new(1, 1);
  set_signal_flag(convbatch_stop_flag(one));
  ConvInfo first;
  ConvOutput out;
  Waiting w{one, name};
  int ok = convbatch_prepare(one, convbatch_add(one, host, kind), kbps, &first, why, n);
  if (ok) {
    convbatch_start(one);
    ok = convbatch_wait(one, 0, &out, tick, &w, why, n);
  }
  set_signal_flag(convbatch_stop_flag(b));
  convbatch_free(one);
  return ok;
}

// The play time of `frames` samples at 44.1 kHz as the MP3 holds them (whole frames).
long long frames_ms(int64_t frames) {
  return (mp3_frames_for(frames) * MP3_FRAME_SAMPLES * 1000 + MP3_RATE / 2) / MP3_RATE;
}

// The bitrate setting in effect into `c`.
void take_bitrate(ConvertChoice *c) {
  const int kbps = setting(SETTING_BITRATE);
  c->fit = kbps == BITRATE_FIT;
  c->kbps = c->fit ? MP3_DEFAULT_KBPS : kbps;
}

}  // namespace

ConvertChoice convert_choice_from_settings() {
  ConvertChoice c;
  take_bitrate(&c);
  c.level = setting(SETTING_LEVEL);
  return c;
}

int convert_parse_bitrate(const char *arg, ConvertChoice *c, char *why, size_t n) {
  if (!settings_option(SETTING_BITRATE, "--bitrate", arg, why, n)) return 0;
  take_bitrate(c);
  return 1;
}

int convert_parse_level(const char *arg, ConvertChoice *c, char *why, size_t n) {
  if (!settings_option(SETTING_LEVEL, "--level", arg, why, n)) return 0;
  c->level = setting(SETTING_LEVEL);
  return 1;
}

// Only the last extension is replaced: "a.b.wav" gives "a.b.mp3" and "song" gives "song.mp3". A
// dot in first place is part of the name, so ".wav" gives ".wav.mp3".
std::string converted_name(const char *name) {
  std::string s = name;
  size_t dot = s.rfind('.');
  if (dot != std::string::npos && dot > 0) s.erase(dot);
  return s + ".mp3";
}

int64_t converted_size_estimate(long long ms, int kbps) {
  if (ms <= 0) return -1;
  return mp3_size_for((ms * MP3_RATE + 500) / 1000, kbps);
}

void set_conversion_wait_hook(ConvWaitHook hook) {
  g_hook = hook;
}

int conversion_describe(const char *path, const char *name, const AudioProbe &p, int kbps,
                        char *out, size_t n) {
  std::string host;
  if (dos::host_path(path, &host) != 0) {
    snprintf(out, n, "cannot be read");
    return 0;
  }
  const int kind = convert_kind_for(&p, name);
  if (kind < 0) {
    snprintf(out, n, "the converter does not read this format");
    return 0;
  }
  ConvPlan plan;
  char why[256];
  if (!convert_plan(host.c_str(), kind, kbps, &plan, why, sizeof why)) {
    snprintf(out, n, "%s", why);
    return 0;
  }
  // The player's name as the terminal and a JSON document show it.
  const std::string mp3 = cp437_to_utf8(converted_name(name).c_str());
  const char *mode = plan.out_channels == 1 ? "mono" : "joint stereo";
  if (plan.size < 0) {
    snprintf(out, n,
             "%s, MPEG-1 Layer III, 44100 Hz, %s, %d kbit/s, its length known once converted",
             mp3.c_str(), mode, kbps);
    return 1;
  }
  const long long secs =
      (mp3_frames_for(plan.out_frames) * MP3_FRAME_SAMPLES + MP3_RATE / 2) / MP3_RATE;
  snprintf(out, n, "%s, MPEG-1 Layer III, 44100 Hz, %s, %d kbit/s, %lld:%02lld, %lld bytes",
           mp3.c_str(), mode, kbps, secs / 60, secs % 60, static_cast<long long>(plan.size));
  return 1;
}

int conversion_damaged(const char *path, const char *name, const AudioProbe &p, char *why,
                       size_t n) {
  std::string host;
  const int kind = convert_kind_for(&p, name);
  ConvPlan plan;
  if (dos::host_path(path, &host) != 0 || kind < 0 ||
      !convert_plan(host.c_str(), kind, MP3_DEFAULT_KBPS, &plan, why, n))
    return 0;
  return !convert_check(host.c_str(), plan, why, n) && !g_signal_pending;
}

ConvertedSource::~ConvertedSource() {
  if (f_) fclose(f_);
  if (owner_) owner_->files_[static_cast<size_t>(index_)].source = nullptr;
}

int ConvertedSource::ConvertsAt() const {
  return owner_ ? kbps_ : 0;
}

void ConvertedSource::ConvertAt(int kbps) {
  if (owner_) owner_->set_rate_of(*this, kbps);
}

int ConvertedSource::Measure(char *why, size_t n) {
  if (measured) return 1;
  if (!owner_) {
    snprintf(why, n, "%s: no conversion under way", shown.c_str());
    return 0;
  }
  return owner_->measure(*this, why, n);
}

void ConvertedSource::Done() {
  if (!owner_ || !owner_->batch_) return;
  convbatch_skip(owner_->batch_, index_);  // not converted when it was not started yet
  convbatch_done(owner_->batch_, index_);  // a converted one frees its place ahead
}

int ConvertedSource::Start(char *why, size_t n) {
  if (!ready_) {
    ConvOutput out;
    char reason[256];
    if (!owner_ || !owner_->batch_ || !measured) {
      snprintf(why, n, "cannot convert '%s': no conversion under way", shown.c_str());
      return 0;
    }
    Waiting w{owner_->batch_, shown.c_str()};  // the wait names the file being converted
    if (!convbatch_wait(owner_->batch_, index_, &out, tick, &w, reason, sizeof reason)) {
      snprintf(why, n, "cannot convert '%s': %s", shown.c_str(), reason);
      return 0;
    }
    if (out.size != size) {
      snprintf(why, n, "cannot convert '%s': the converted file is not the size foretold",
               shown.c_str());
      return 0;
    }
    if (!out.path.empty()) {
      f_ = fopen(out.path.c_str(), "rb");
      if (!f_) {
        snprintf(why, n, "cannot read the converted file of '%s'", shown.c_str());
        return 0;
      }
    } else {
      mem_ = std::move(out.bytes);
    }
    ready_ = true;
    unsigned char h[4];
    if (Read(h, 4, why, n)) {
      memcpy(head, h, 4);
      head_bytes = 4;
      head_known = true;
    }
  }
  pos_ = 0;
  if (f_ && fseek(f_, 0, SEEK_SET) != 0) return 0;
  return 1;
}

// Gives exactly n bytes or fails; there is no short read at the end, so the caller must ask for no
// more than is left. No reason is written on failure.
int ConvertedSource::Read(void *buf, size_t n, char *, size_t) {
  if (!ready_ || pos_ + n > static_cast<uint64_t>(size)) return 0;
  if (f_) {
    if (fread(buf, 1, n, f_) != n) return 0;
  } else {
    if (pos_ + n > mem_.size()) return 0;
    memcpy(buf, mem_.data() + pos_, n);
  }
  pos_ += n;
  return 1;
}

Conversions::Conversions(int kbps, int level) : kbps_(kbps), level_(level) {
  static bool registered = false;
  if (!registered) {
    registered = true;
    dos::atexit([] {
      if (g_live) g_live->end();
    });
  }
  g_live = this;
}

Conversions::~Conversions() {
  end();
  for (File &f : files_)
    if (f.source) f.source->owner_ = nullptr;
  if (g_live == this) g_live = nullptr;
}

void Conversions::end() {
  if (!batch_) return;
  set_signal_flag(nullptr);
  convbatch_free(batch_);
  batch_ = nullptr;
}

ConvBatch *Conversions::batch() {
  if (!batch_) {
    batch_ = convbatch_new(0, 0);
    // An end signal stops the workers at once.
    set_signal_flag(convbatch_stop_flag(batch_));
  }
  return batch_;
}

std::shared_ptr<ConvertedSource> Conversions::add(const char *path, const char *name,
                                                  const AudioProbe &p, char *why, size_t n) {
  std::string host;
  if (dos::host_path(path, &host) != 0) {
    snprintf(why, n, "%s: cannot be read", name);
    return nullptr;
  }
  const int kind = convert_kind_for(&p, name);
  if (kind < 0) {
    snprintf(why, n, "%s: the converter does not read this format", name);
    return nullptr;
  }
  // Found damaged before, as it stands: it would fail again, after its
  // size had been counted in the plan.
  char damaged[256];
  if (library_damaged(path, damaged, sizeof damaged)) {
    snprintf(why, n, "%s: %s", name, damaged);
    return nullptr;
  }
  const int i = convbatch_add(batch(), host.c_str(), kind);
  auto s = std::make_shared<ConvertedSource>(*this, i);
  s->kbps_ = kbps_;
  s->name = converted_name(name);
  s->shown = name;
  s->channels = p.channels == 1 ? 1 : 2;
  s->ms = p.ms;
  files_.resize(static_cast<size_t>(i) + 1);
  files_[static_cast<size_t>(i)] = {name, path, host, kind, s.get()};
  figures(*s);
  return s;
}

int Conversions::measure(ConvertedSource &s, char *why, size_t n) {
  ConvBatch *b = batch();
  const File &f = files_[static_cast<size_t>(s.index_)];
  const char *name = f.name.c_str();
  ConvInfo info;
  char reason[256];
  if (!convbatch_prepare(b, s.index_, s.kbps_, &info, reason, sizeof reason)) {
    snprintf(why, n, "%s %s", name, reason);
    return 0;
  }
  if (info.size < 0 && level_ != LEVEL_OFF) {
    // A length no header says, of a song to level: the decode that
    // measures its loudness counts it.
    char ignored[256];
    if (loudness(files_[static_cast<size_t>(s.index_)], 0, ignored, sizeof ignored))
      convbatch_set_item_length(b, s.index_, f.loud.frames, f.loud.rate);
    convbatch_info(b, s.index_, &info);
  }
  if (info.size < 0) {
    // A length no header says: converted now, so that its size is known
    // before the room is checked (the cache then holds it).
    const int ok = convert_now(b, f.host.c_str(), f.kind, s.kbps_, name, reason, sizeof reason);
    if (!ok || !convbatch_prepare(b, s.index_, s.kbps_, &info, reason, sizeof reason) ||
        info.size < 0) {
      snprintf(why, n, "%s cannot be converted: %s", name, ok ? "its length is not known" : reason);
      return 0;
    }
  }
  s.measured = true;
  figures(s);
  return 1;
}

void Conversions::figures(ConvertedSource &s) {
  if (!s.measured) {
    // Not known from the probe (a format only ffmpeg reads): 0 until measured.
    s.size = std::max<int64_t>(0, converted_size_estimate(s.ms, s.kbps_));
    provisional_head(&s, s.kbps_, s.mark_);
    return;
  }
  ConvInfo info;
  if (!convbatch_info(batch_, s.index_, &info)) return;
  s.size = info.size;
  s.out_frames = info.out_frames;
  s.channels = info.channels;
  s.ms = frames_ms(info.out_frames);
  provisional_head(&s, s.kbps_, s.mark_);
  std::string cached;
  if (convbatch_cached(batch_, s.index_, &cached)) cached_head(&s, cached);
}

int Conversions::count() const {
  return batch_ ? convbatch_count(batch_) : 0;
}

void Conversions::set_rate(int kbps) {
  kbps_ = kbps;
  if (batch_) convbatch_set_rate(batch_, kbps);
  for (File &f : files_) {
    if (!f.source || f.source->own_rate_) continue;
    f.source->kbps_ = kbps;
    figures(*f.source);
  }
}

void Conversions::set_rate_of(ConvertedSource &s, int kbps) {
  s.own_rate_ = kbps > 0;
  if (kbps <= 0) kbps = kbps_;
  s.kbps_ = kbps;
  if (batch_) convbatch_set_item_rate(batch_, s.index_, kbps);
  figures(s);
}

namespace {

// The one gain of songs `louds` played together (one song, or an album):
// the gain that brings them to the target, lowered so that no song's peak
// passes the limit; none for silence.
double group_gain(const std::vector<SongLoudness> &louds) {
  double room = 1e9;  // the most gain no song's peak passes the limit at
  for (const SongLoudness &l : louds)
    if (l.peak_db > LOUDNESS_FLOOR) room = std::min(room, LEVEL_PEAK_DBTP - l.peak_db);
  const double loud = album_loudness(louds.data(), louds.size());
  return loud > LOUDNESS_FLOOR ? std::min(LEVEL_TARGET_LUFS - loud, room) : 0.0;
}

}  // namespace

// The loudness of file `f`, its true peak when asked: measured once, kept
// with the file (and in the library index). 1, or 0 with the reason.
int Conversions::loudness(File &f, int true_peak, char *why, size_t n) {
  if (f.measured && (f.loud.true_peak || !true_peak)) return 1;
  if (!audio_loudness(f.path.c_str(), f.kind, true_peak ? 1 : LOUDNESS_PEAK_FIRST, &f.loud, why, n))
    return 0;
  f.measured = true;
  return 1;
}

std::string song_folder(const std::string &path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? "" : path.substr(0, cut);
}

void Conversions::set_level(int level) {
  if (level == LEVEL_OFF || levelled_) return;
  levelled_ = true;
  const int mark = level == LEVEL_ALBUM ? MP3_MARK_ALBUM : MP3_MARK_TRACK;
  // Each song's loudness and sample peak (a song that cannot be measured
  // keeps its own: its conversion fails too, and says why), and its folder
  // for an album.
  struct Song {
    size_t file;
    SongLoudness loud;
  };
  std::map<std::string, std::vector<Song>> groups;
  for (size_t i = 0; i < files_.size(); i++) {
    const File &f = files_[i];
    if (!f.source) continue;
    Song s{i, {LOUDNESS_FLOOR, LOUDNESS_FLOOR, 0, 0, 0}};
    char why[256];
    if (loudness(files_[i], 0, why, sizeof why)) s.loud = f.loud;
    groups[level == LEVEL_ALBUM ? song_folder(f.path) : f.path].push_back(s);
  }
  for (auto &[key, songs] : groups) {
    std::vector<SongLoudness> louds;
    for (const Song &s : songs) louds.push_back(s.loud);
    double gain = group_gain(louds);
    // Where a sample peak comes near the limit at that gain, the true peak
    // decides: measured then (most songs are turned down, far from it).
    bool again = false;
    for (size_t k = 0; k < songs.size(); k++) {
      SongLoudness &l = louds[k];
      char why[256];
      File &f = files_[songs[k].file];
      if (!l.true_peak && l.peak_db > LOUDNESS_FLOOR &&
          l.peak_db + LOUDNESS_INTERSAMPLE_DB + gain > LEVEL_PEAK_DBTP &&
          loudness(f, 1, why, sizeof why)) {
        l = f.loud;
        again = true;
      }
    }
    if (again) gain = group_gain(louds);
    const int cdb = static_cast<int>(std::lround(gain * 100));
    for (const Song &s : songs) {
      ConvertedSource &src = *files_[s.file].source;
      src.levelled = true;
      src.gain_db = cdb / 100.0;
      src.mark_ = mark;
      if (batch_) convbatch_set_item_level(batch_, src.index_, {cdb, mark});
      figures(src);
    }
  }
  loudness_forget_kept();  // the true peaks the gains asked are known
}

void Conversions::start() {
  if (!batch_ || started_) return;
  started_ = true;
  convbatch_start(batch_);
}

void Conversions::stop() {
  if (batch_) convbatch_stop(batch_);
}

int Conversions::stopped() const {
  return batch_ ? convbatch_stopped(batch_) : 0;
}

std::string Conversions::now(double *fraction) {
  *fraction = 0;
  if (!batch_ || !started_) return "";
  int i = convbatch_converting(batch_, fraction);
  if (i < 0 || static_cast<size_t>(i) >= files_.size()) return "";
  return files_[static_cast<size_t>(i)].name;
}
