// The command's one batch of conversions, and the source that sends a
// converted file.
#include "app/convert_up.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/convbatch.h"
#include "audio/convert.h"
#include "audio/encode.h"
#include "audio/mpeg.h"
#include "audio/probe.h"
#include "platform/dos.h"
#include "platform/process.h"

ConvertChoice g_convert;

namespace {

ConvBatch *g_batch = nullptr;
std::vector<std::string> g_names;  // CP437 player names, by batch index
ConvWaitHook g_hook = nullptr;
bool g_started = false;

void end_at_exit() {
  conversion_end();
}

ConvBatch *batch() {
  if (!g_batch) {
    g_batch = convbatch_new(0, 0);
    // An end signal stops the workers at once; an exit stops them and
    // removes what they had not finished.
    set_signal_flag(convbatch_stop_flag(g_batch));
    dos::atexit(end_at_exit);
  }
  return g_batch;
}

struct Waiting {
  const char *name;
};

// The wait's tick: an end signal or the hook's answer stops the batch.
int tick(void *ctx) {
  if (signal_stop_pending() || g_signal_pending || transfer_stop_asked()) return 0;
  if (!g_hook) return 1;
  double f = 0;
  if (convbatch_converting(g_batch, &f) < 0) f = 0;
  return g_hook(static_cast<Waiting *>(ctx)->name, f);
}

// The first bytes of a converted stream as the encoder writes them before
// it knows the first frame's stereo decision; they stand until the file is
// converted.
void provisional_head(ConvertedSource *s, int kbps) {
  mp3_frame_header(kbps, s->channels, s->head);
  s->head_bytes = 4;
  s->head_known = false;
}

// Reads the first four bytes of a cached file into the source's head.
void cached_head(ConvertedSource *s, const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return;
  unsigned char h[4];
  if (fread(h, 1, 4, f) == 4) {
    memcpy(s->head, h, 4);
    s->head_bytes = 4;
    s->head_known = true;
  }
  fclose(f);
}

std::vector<std::shared_ptr<ConvertedSource>> g_sources;  // the batch's sources, for a new rate

void figures_of(ConvertedSource *s) {
  ConvInfo info;
  if (!convbatch_info(g_batch, s->index, &info)) return;
  s->size = info.size;
  s->out_frames = info.out_frames;
}

}  // namespace

int convert_parse_bitrate(const char *arg, char *why, size_t n) {
  if (strcmp(arg, "fit") == 0) {
    g_convert.fit = true;
    return 1;
  }
  char *end = nullptr;
  long v = strtol(arg, &end, 10);
  if (end && *end == 0 && end != arg && v > 0 && v <= 320 && mp3_rate_ok(static_cast<int>(v))) {
    g_convert.kbps = static_cast<int>(v);
    g_convert.fit = false;
    return 1;
  }
  std::string list;
  for (int i = 0; i < mp3_rate_count; i++) list += std::to_string(mp3_rates[i]) + ", ";
  snprintf(why, n, "--bitrate takes %sor fit", list.c_str());
  return 0;
}

std::string converted_name(const char *name) {
  std::string s = name;
  size_t dot = s.rfind('.');
  if (dot != std::string::npos && dot > 0) s.erase(dot);
  return s + ".mp3";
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
  const std::string mp3 = converted_name(name);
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

ConvertedSource::~ConvertedSource() {
  if (f_) fclose(f_);
}

int ConvertedSource::Start(char *why, size_t n) {
  if (!ready_) {
    ConvOutput out;
    char reason[256];
    Waiting w{shown.c_str()};  // the wait names the file being converted
    if (!g_batch || !convbatch_wait(g_batch, index, &out, tick, &w, reason, sizeof reason)) {
      snprintf(why, n, "cannot convert '%s': %s", shown.c_str(),
               g_batch ? reason : "no conversion under way");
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

std::shared_ptr<ConvertedSource> conversion_add(const char *path, const char *name,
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
  const int kbps = g_batch && conversion_count() > 0 ? convbatch_rate(g_batch) : g_convert.kbps;
  ConvBatch *b = batch();
  const int i = convbatch_add(b, host.c_str(), kind);
  char reason[256];
  ConvInfo info;
  if (!convbatch_prepare(b, i, kbps, &info, reason, sizeof reason)) {
    snprintf(why, n, "%s %s", name, reason);
    return nullptr;
  }
  if (info.size < 0) {
    // A length no header says: converted now, so that its size is known
    // before the room is checked (the cache then holds it).
    ConvBatch *one = convbatch_new(1, 1);
    set_signal_flag(convbatch_stop_flag(one));
    ConvInfo first;
    ConvOutput out;
    Waiting w{name};
    int ok = convbatch_prepare(one, convbatch_add(one, host.c_str(), kind), kbps, &first, reason,
                               sizeof reason);
    if (ok) {
      convbatch_start(one);
      ok = convbatch_wait(one, 0, &out, tick, &w, reason, sizeof reason);
    }
    set_signal_flag(convbatch_stop_flag(b));
    convbatch_free(one);
    if (!ok || !convbatch_prepare(b, i, kbps, &info, reason, sizeof reason) || info.size < 0) {
      snprintf(why, n, "%s cannot be converted: %s", name, ok ? "its length is not known" : reason);
      return nullptr;
    }
  }
  auto s = std::make_shared<ConvertedSource>();
  s->name = converted_name(name);
  s->shown = name;
  s->index = i;
  if (static_cast<size_t>(i) >= g_names.size()) g_names.resize(static_cast<size_t>(i) + 1);
  g_names[static_cast<size_t>(i)] = name;
  s->size = info.size;
  s->out_frames = info.out_frames;
  s->channels = info.channels;
  provisional_head(s.get(), kbps);
  std::string cached;
  if (convbatch_cached(b, i, &cached)) cached_head(s.get(), cached);
  g_sources.push_back(s);
  return s;
}

int conversion_count() {
  return g_batch ? convbatch_count(g_batch) : 0;
}

void conversion_set_rate(int kbps) {
  g_convert.kbps = kbps;
  if (!g_batch) return;
  convbatch_set_rate(g_batch, kbps);
  for (auto &s : g_sources) {
    figures_of(s.get());
    provisional_head(s.get(), kbps);
    std::string cached;
    if (convbatch_cached(g_batch, s->index, &cached)) cached_head(s.get(), cached);
  }
}

int conversion_rate() {
  return g_batch ? convbatch_rate(g_batch) : g_convert.kbps;
}

void conversion_skip(const ConvertedSource &src) {
  if (g_batch) convbatch_skip(g_batch, src.index);
}

void conversion_start() {
  if (!g_batch || g_started) return;
  g_started = true;
  convbatch_start(g_batch);
}

void conversion_sent(const ConvertedSource &src) {
  if (g_batch) convbatch_done(g_batch, src.index);
}

void conversion_stop() {
  if (g_batch) convbatch_stop(g_batch);
}

int conversion_stopped() {
  return g_batch ? convbatch_stopped(g_batch) : 0;
}

std::string conversion_now(double *fraction) {
  *fraction = 0;
  if (!g_batch || !g_started) return "";
  int i = convbatch_converting(g_batch, fraction);
  if (i < 0 || static_cast<size_t>(i) >= g_names.size()) return "";
  return g_names[static_cast<size_t>(i)];
}

void conversion_end() {
  set_signal_flag(nullptr);
  convbatch_free(g_batch);
  g_batch = nullptr;
  g_names.clear();
  g_sources.clear();
  g_started = false;
}
