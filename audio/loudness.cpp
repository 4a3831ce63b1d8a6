// The loudness meter (its true peak through the audio module), and a
// file's loudness kept in the library index.
#include "audio/loudness.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "audio/decode.h"
#include "audio/libindex.h"
#include "audio/libs.h"
#include "platform/dos.h"
#include "platform/process.h"

// ITU-R BS.1770's measure, as EBU R128 takes it: each channel K-weighted (a
// high shelf of +4 dB above about 1.7 kHz, the head's effect, then the RLB
// high-pass at about 38 Hz, two biquads made from their analogue prototypes
// by the bilinear transform at the source's rate: at 48 kHz the standard's
// own coefficients), its squares summed per 100 ms; each 400 ms block (every
// 100 ms) the weighted sum of its channels' mean squares; the blocks over
// -70 LUFS (the absolute gate) averaged, and those within 10 LU of that mean
// (the relative gate) give the loudness. In double precision, in one pass
// beside the sample peak: libebur128 gives the same figures (to a thousandth
// of a LU), with a filter that goes channel by channel through memory and a
// second pass over each 400 ms for its blocks, four times this one's cost.
namespace {
struct Biquad {
  double b0, b1, b2, a1, a2;
};
}  // namespace

// Frames kept in blocks of whole frames (never moved as they grow).
struct HotFrames {
  std::vector<std::vector<float>> blocks;
  size_t size = 0;  // samples in all
  void add(const float *p, size_t count, int channels) {
    const size_t most = static_cast<size_t>((1 << 18) / channels * channels);
    while (count > 0) {
      if (blocks.empty() || blocks.back().size() == most) {
        blocks.emplace_back();
        blocks.back().reserve(most);
      }
      std::vector<float> &b = blocks.back();
      const size_t k = std::min(count, most - b.size());
      b.insert(b.end(), p, p + k);
      p += k;
      count -= k;
      size += k;
    }
  }
};

// The true peak from the frames that can hold it. libebur128 finds it by
// interpolating: below 96 kHz four times over with a 49-tap windowed sinc,
// each output from the last 13 input frames; below 192 kHz twice over, from
// the last 25; above, not at all (the true peak is the sample peak). An
// output is at most the filter's gain (the sum of one phase's |taps|: 1.864
// at four times, 2.307 at twice) times the largest sample of its window. So
// where every sample of a window is under the song's sample peak over a
// ceiling above that gain (2 and 2.5, so under 0.93 of the peak; 1.25
// where there is no filter), its output is the highest neither of the song
// nor of what the meter is given. The meter is given each "hot" frame (a
// sample over that threshold) with the frames of a window before and after
// it, one run after another: every output whose window holds a hot frame
// is then the one the whole song gives (the same inputs, the same sums),
// and any other (cold frames only, across the seam of two runs too) is
// under the peak, which the hot frames hold. The threshold follows the
// highest sample so far (or the song's, when known): it only rises, so a
// frame left out was under the final one. Music holds few samples that
// near its peak (pink noise an eighth): the meter, four times the work of
// the rest of measuring, does that share of it.
struct PeakFeed {
  long context;             // frames of a window less one, and one spare
  float ceiling;            // over the filter's gain
  float peak;               // the highest |sample| so far, or the known one
  int64_t base = 0;         // the first frame of the chunk being looked at
  int64_t fed = 0;          // frames before it given or left out
  int64_t wanted = 0;       // frames before it to be given (a hot one's window after it)
  std::vector<float> last;  // the previous chunk's last `context` frames
  // At LOUDNESS_PEAK_FIRST the frames are kept for the true peak, while
  // they are few: the runs one after another, a song of their own whose
  // true peak is the song's, should the gain's limit ask it.
  int keeping = 0;
  HotFrames kept;
  bool over = false;         // more than KEEP_MOST: none kept
  std::vector<uint8_t> hot;  // the chunk's frames: 1 where hot
};

struct LoudnessGate {
  int channels;
  long step;  // frames in 100 ms
  Biquad shelf, pass;
  double weight[DEC_MAX_CHANNELS];
  double state[4][DEC_MAX_CHANNELS];  // the shelf's two, the high-pass's two, each channel
  double squares[DEC_MAX_CHANNELS];   // of the 100 ms being filled
  long filled = 0;                    // its frames
  double last[4] = {};                // the weighted squares of the last four 100 ms
  long parts = 0;                     // 100 ms done
  std::vector<double> blocks;         // mean squares of the blocks over the absolute gate
  float peak = 0;                     // the highest |sample|
  PeakFeed *feed = nullptr;           // what of the audio the true peak is given
};

namespace {

// The mean square of -70 LUFS, the absolute gate; -0.691 dB is the
// standard's offset, which brings a 997 Hz sine in one channel at full scale
// to -3.01 LUFS.
constexpr double LUFS_OFFSET = -0.691;
const double ABSOLUTE_GATE = std::pow(10.0, (-70.0 - LUFS_OFFSET) / 10.0);

void k_weighting(int rate, Biquad *shelf, Biquad *pass) {
  const double pi = 3.14159265358979323846;
  const double vh = std::pow(10.0, 3.999843853973347 / 20.0);
  const double vb = std::pow(vh, 0.4996667741545416);
  double q = 0.7071752369554196, k = std::tan(pi * 1681.974450955533 / rate);
  double a0 = 1.0 + k / q + k * k;
  *shelf = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
            2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
  q = 0.5003270373238773;
  k = std::tan(pi * 38.13547087602444 / rate);
  a0 = 1.0 + k / q + k * k;
  *pass = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

// How much a speaker counts: the low-frequency one not at all, those at the
// sides and the back +1.5 dB, the rest as they are.
double speaker_weight(uint32_t s) {
  if (s == SPK_LFE) return 0.0;
  return s & (SPK_SL | SPK_SR | SPK_BL | SPK_BR) ? 1.41 : 1.0;
}

// One channel's K-weighting, a sample at a time, and its squares: `T` a
// double, or a vector of two channels' (the same sums, two at once).
template <typename T>
struct KFilter {
  T s[4];  // the shelf's state, then the high-pass's
  T sq;    // the sum of squares
  void add(const Biquad &h, const Biquad &p, T x) {
    const T y = h.b0 * x + s[0];
    s[0] = h.b1 * x - h.a1 * y + s[1];
    s[1] = h.b2 * x - h.a2 * y;
    const T z = y + s[2];  // the high-pass's numerator is 1, -2, 1
    s[2] = -2.0 * y - p.a1 * z + s[3];
    s[3] = y - p.a2 * z;
    sq += z * z;
  }
};

using Pair = double __attribute__((vector_size(16)));

// `frames` frames into the 100 ms being filled, and their sample peak: the
// channels two by two (a stereo frame in one vector), an odd last one alone.
void k_filter(LoudnessGate &g, const float *pcm, long frames) {
  const int ch = g.channels;
  float peak = g.peak;
  int c = 0;
  for (; c + 1 < ch; c += 2) {
    KFilter<Pair> f;
    for (int k = 0; k < 4; k++) f.s[k] = Pair{g.state[k][c], g.state[k][c + 1]};
    f.sq = Pair{g.squares[c], g.squares[c + 1]};
    const float *x = pcm + c;
    for (long i = 0; i < frames; i++, x += ch) {
      peak = std::max(peak, std::max(std::fabs(x[0]), std::fabs(x[1])));
      f.add(g.shelf, g.pass, Pair{x[0], x[1]});
    }
    for (int k = 0; k < 4; k++) {
      g.state[k][c] = f.s[k][0];
      g.state[k][c + 1] = f.s[k][1];
    }
    g.squares[c] = f.sq[0];
    g.squares[c + 1] = f.sq[1];
  }
  if (c < ch) {
    KFilter<double> f{{g.state[0][c], g.state[1][c], g.state[2][c], g.state[3][c]}, g.squares[c]};
    const float *x = pcm + c;
    for (long i = 0; i < frames; i++, x += ch) {
      peak = std::max(peak, std::fabs(*x));
      f.add(g.shelf, g.pass, *x);
    }
    for (int k = 0; k < 4; k++) g.state[k][c] = f.s[k];
    g.squares[c] = f.sq;
  }
  g.peak = peak;
}

// Ends a 100 ms part: the block of the last four, kept when over the gate.
void end_part(LoudnessGate &g) {
  double e = 0;
  for (int c = 0; c < g.channels; c++) e += g.weight[c] * g.squares[c];
  // A sample no sum takes (not a number, infinite) makes its 100 ms silence.
  const bool heard = std::isfinite(e);
  if (!heard) e = 0;
  for (int c = 0; c < g.channels; c++) {
    g.squares[c] = 0;
    // A state far under anything heard is silence: cleared before it can
    // decay into the slow denormal range.
    for (auto &s : g.state)
      if (!heard || std::fabs(s[c]) < 1e-20) s[c] = 0;
  }
  g.last[g.parts++ % 4] = e;
  g.filled = 0;
  if (g.parts < 4) return;
  const double z = (g.last[0] + g.last[1] + g.last[2] + g.last[3]) / (4.0 * g.step);
  if (z >= ABSOLUTE_GATE) g.blocks.push_back(z);
}

void gate_add(LoudnessGate &g, const float *pcm, long frames) {
  while (frames > 0) {
    const long k = std::min(frames, g.step - g.filled);
    k_filter(g, pcm, k);
    pcm += k * g.channels;
    frames -= k;
    g.filled += k;
    if (g.filled == g.step) end_part(g);
  }
}

// The gated loudness of the blocks, LOUDNESS_FLOOR when none passed.
double gate_loudness(const LoudnessGate &g) {
  double all = 0;
  for (double z : g.blocks) all += z;
  if (g.blocks.empty()) return LOUDNESS_FLOOR;
  const double relative = all / static_cast<double>(g.blocks.size()) * 0.1;  // -10 LU
  double sum = 0;
  size_t count = 0;
  for (double z : g.blocks)
    if (z >= relative) {
      sum += z;
      count++;
    }
  const double l =
      count ? 10.0 * std::log10(sum / static_cast<double>(count)) + LUFS_OFFSET : LOUDNESS_FLOOR;
  return std::isfinite(l) && l > LOUDNESS_FLOOR ? l : LOUDNESS_FLOOR;
}

// The most samples of hot frames kept of a song (32 MB), and of all songs
// at once (64 MB).
constexpr size_t KEEP_MOST = 8 << 20;
constexpr size_t KEPT_MOST = 16 << 20;

// libebur128's interpolation at `rate` (see PeakFeed): the frames of its
// window and a ceiling over its gain.
void peak_filter(int rate, long *window, float *ceiling) {
  if (rate < 96000) {
    *window = 13;
    *ceiling = 2.0f;
  } else if (rate < 192000) {
    *window = 25;
    *ceiling = 2.5f;
  } else {
    *window = 1;
    *ceiling = 1.25f;
  }
}

// Gives the true peak the frames `from` .. `to` of the stream, which lie in
// the chunk `pcm` (`frames` at f.base) or in the previous one's last frames.
int feed_run(LoudnessMeter *m, PeakFeed &f, const AudioLibs *libs, const float *pcm, long frames,
             int64_t from, int64_t to, char *why, size_t n) {
  const int ch = m->channels;
  const int64_t kept = static_cast<int64_t>(f.last.size()) / ch;
  from = std::max(from, f.base - kept);
  to = std::min(to, f.base + frames);
  if (from >= to) return 1;
  f.fed = std::max(f.fed, to);
  auto give = [&](const float *p, int64_t count) {
    if (!f.keeping) return libs->true_peak_add(m, p, static_cast<long>(count), why, n);
    if (f.over) return 1;
    const size_t more = static_cast<size_t>(count * ch);
    if (f.kept.size + more > KEEP_MOST) {
      f.over = true;
      f.kept = HotFrames();
    } else {
      f.kept.add(p, more, ch);
    }
    return 1;
  };
  if (from < f.base) {
    const int64_t end = std::min(to, f.base);
    if (!give(f.last.data() + (from - (f.base - kept)) * ch, end - from)) return 0;
    from = end;
  }
  return from >= to || give(pcm + (from - f.base) * ch, to - from);
}

// The chunk's hot frames and their windows to the true peak.
int peak_feed(LoudnessMeter *m, const AudioLibs *libs, const float *pcm, long frames, char *why,
              size_t n) {
  PeakFeed &f = *m->gate->feed;
  if (f.over) return 1;
  const int ch = m->channels;
  const long count = frames * ch;
  // The highest sample so far, this chunk's too (the gate's, unless it saw
  // one infinite): a threshold from it is still under the song's.
  float high = m->gate->peak;
  if (!(high <= FLT_MAX)) {
    high = 0;
    for (long i = 0; i < count; i++) {
      const float v = std::fabs(pcm[i]);
      high = v <= FLT_MAX ? std::max(high, v) : high;  // an infinite sample is hot all the same
    }
  }
  high = std::max(high, f.peak);
  f.peak = high;
  const float t = high / f.ceiling;
  // Which frames are hot, a byte each (in vectors, without a branch), then
  // the hot ones eight bytes at a time: each moves the end of its run on,
  // one far from it begins a new run.
  f.hot.assign(static_cast<size_t>(frames + 8), 0);
  uint8_t *hot = f.hot.data();
  if (ch == 1) {
    for (long i = 0; i < frames; i++) hot[i] = std::fabs(pcm[i]) > t;
  } else if (ch == 2) {
    for (long i = 0; i < frames; i++)
      hot[i] = (std::fabs(pcm[2 * i]) > t) | (std::fabs(pcm[2 * i + 1]) > t);
  } else {
    for (long i = 0; i < frames; i++)
      for (int c = 0; c < ch; c++) hot[i] |= std::fabs(pcm[i * ch + c]) > t;
  }
  int64_t wanted = f.wanted;
  for (long i = 0; i < frames; i += 8) {
    uint64_t w;
    memcpy(&w, hot + i, sizeof w);
    for (; w; w &= w - 1) {
      const int64_t at = f.base + i + __builtin_ctzll(w) / 8;
      if (at - f.context > wanted) {
        // The last run's end given, the cold frames up to this one's left out.
        if (!feed_run(m, f, libs, pcm, frames, f.fed, wanted, why, n)) return 0;
        f.fed = at - f.context;
      }
      wanted = at + f.context + 1;
    }
  }
  f.wanted = wanted;
  if (!feed_run(m, f, libs, pcm, frames, f.fed, f.wanted, why, n)) return 0;
  // The chunk's last frames, which the next one's first run may begin in.
  const long keep = std::min(frames, f.context);
  f.last.insert(f.last.end(), pcm + (frames - keep) * ch, pcm + count);
  const size_t most = static_cast<size_t>(f.context * ch);
  if (f.last.size() > most) f.last.erase(f.last.begin(), f.last.end() - static_cast<long>(most));
  f.base += frames;
  return 1;
}

}  // namespace

int loudness_open(LoudnessMeter *m, int channels, int rate, const uint32_t *speakers, int true_peak,
                  char *why, size_t n) {
  m->st = nullptr;
  m->gate = nullptr;
  m->channels = channels;
  m->true_peak = true_peak == 1;
  if (channels < 1 || channels > DEC_MAX_CHANNELS || rate < DEC_MIN_RATE || rate > DEC_MAX_RATE) {
    snprintf(why, n, "cannot measure %d channels at %d Hz", channels, rate);
    return 0;
  }
  if (true_peak == 1) {
    const AudioLibs *libs = audio_libs(why, n);
    if (!libs || !libs->true_peak_open(m, channels, rate, why, n)) return 0;
  }
  auto *g = new LoudnessGate;
  g->channels = channels;
  g->step = (rate + 5) / 10;
  k_weighting(rate, &g->shelf, &g->pass);
  if (!speakers) {
    Decoder d{};
    d.channels = channels;
    speakers = decoder_speaker_order(d);
  }
  for (int c = 0; c < DEC_MAX_CHANNELS; c++) {
    g->weight[c] = c < channels ? speaker_weight(speakers[c]) : 0.0;
    g->squares[c] = 0;
    for (auto &s : g->state) s[c] = 0;
  }
  g->feed = new PeakFeed;
  peak_filter(rate, &g->feed->context, &g->feed->ceiling);
  g->feed->peak = 0;
  g->feed->keeping = true_peak == LOUDNESS_PEAK_FIRST;
  m->gate = g;
  return 1;
}

// A true-peak meter is open only once the module is loaded, so these find it.
int loudness_add(LoudnessMeter *m, const float *pcm, long frames, char *why, size_t n) {
  if (!m->gate) {
    snprintf(why, n, "the loudness meter is not open");
    return 0;
  }
  gate_add(*m->gate, pcm, frames);
  if (frames <= 0) return 1;
  if (!m->st) return m->gate->feed->keeping ? peak_feed(m, nullptr, pcm, frames, why, n) : 1;
  const AudioLibs *libs = audio_libs(why, n);
  return libs && peak_feed(m, libs, pcm, frames, why, n);
}

void loudness_result(LoudnessMeter *m, double *lufs, double *peak_db) {
  *lufs = *peak_db = LOUDNESS_FLOOR;
  if (!m->gate) return;
  *lufs = gate_loudness(*m->gate);
  double peak = std::isfinite(m->gate->peak) ? m->gate->peak : 1.0;  // clipped, as converted
  const AudioLibs *libs = m->st ? audio_libs(nullptr, 0) : nullptr;
  if (libs) {
    const double p = libs->true_peak_result(m);
    peak = std::isfinite(p) ? p : 1.0;
  }
  const double pd = peak > 0 ? 20.0 * std::log10(peak) : LOUDNESS_FLOOR;
  *peak_db = pd < LOUDNESS_FLOOR ? LOUDNESS_FLOOR : pd;
}

void loudness_close(LoudnessMeter *m) {
  const AudioLibs *libs = m->st ? audio_libs(nullptr, 0) : nullptr;
  if (libs) libs->true_peak_close(m);
  m->st = nullptr;
  if (m->gate) delete m->gate->feed;
  delete m->gate;
  m->gate = nullptr;
}

namespace {

constexpr long CHUNK = 4096;

// A song's hot frames, kept from its measure without the true peak for a
// true peak asked soon after (the gain's limit), so that it is not decoded
// again; the latest songs, as many as KEPT_MOST holds.
struct Kept {
  std::string host;
  SongKey key;
  int channels = 0, rate = 0;
  float peak = 0;  // the song's sample peak
  HotFrames frames;
};
std::mutex kept_lock;
std::deque<Kept> kept_songs;
size_t kept_size = 0;

void keep_hot(Kept k) {
  std::lock_guard<std::mutex> hold(kept_lock);
  kept_size += k.frames.size;
  kept_songs.push_back(std::move(k));
  while (kept_size > KEPT_MOST) {
    kept_size -= kept_songs.front().frames.size;
    kept_songs.pop_front();
  }
}

int take_hot(const std::string &host, const SongKey &key, Kept *out) {
  std::lock_guard<std::mutex> hold(kept_lock);
  for (auto it = kept_songs.begin(); it != kept_songs.end(); ++it)
    if (it->host == host && it->key == key) {
      *out = std::move(*it);
      kept_size -= out->frames.size;
      kept_songs.erase(it);
      return 1;
    }
  return 0;
}

// The true peak of a song from its kept frames. 1, or 0 with the reason.
int kept_true_peak(const Kept &k, double *peak_db, char *why, size_t n) {
  const AudioLibs *libs = audio_libs(why, n);
  LoudnessMeter m;
  if (!libs || !loudness_open(&m, k.channels, k.rate, nullptr, 1, why, n)) return 0;
  m.gate->feed->peak = k.peak;
  int ok = 1;
  for (const auto &b : k.frames.blocks)
    if (ok && !b.empty())
      ok = peak_feed(&m, libs, b.data(), static_cast<long>(b.size()) / k.channels, why, n);
  double lufs;
  if (ok) loudness_result(&m, &lufs, peak_db);
  loudness_close(&m);
  return ok;
}

// Measures the song at `host`; without the true peak, its hot frames into
// `hot` (when not null) unless there were too many.
int measure(const std::string &host, int kind, int true_peak, SongLoudness *out, Kept *hot,
            char *why, size_t n) {
  Decoder d;
  if (!decoder_open(&d, kind, host.c_str(), 0, nullptr, why, n)) return 0;
  LoudnessMeter m;
  if (!loudness_open(&m, d.channels, d.rate, decoder_speaker_order(d), true_peak, why, n)) {
    decoder_close(&d, 0, nullptr, 0);
    return 0;
  }
  std::vector<float> pcm(static_cast<size_t>(CHUNK * d.channels));
  int64_t frames = 0;
  int ok = 1;
  for (long got; ok && (got = decoder_read(&d, pcm.data(), CHUNK, why, n)) != 0;) {
    if (got < 0 || g_signal_pending) {
      if (got >= 0) snprintf(why, n, "stopped");
      ok = 0;
      break;
    }
    if (got > CHUNK) got = CHUNK;  // never trust a count past the buffer
    ok = loudness_add(&m, pcm.data(), got, why, n);
    frames += got;
  }
  if (ok) loudness_result(&m, &out->lufs, &out->peak_db);
  PeakFeed &f = *m.gate->feed;
  if (ok && hot && f.keeping && !f.over) {
    hot->channels = d.channels;
    hot->rate = d.rate;
    hot->peak = f.peak;
    hot->frames = std::move(f.kept);
  }
  loudness_close(&m);
  out->frames = frames;
  out->rate = d.rate;
  out->true_peak = true_peak == 1;
  return decoder_close(&d, ok, why, n) && ok;
}

}  // namespace

int audio_loudness(const char *path, int kind, int true_peak, SongLoudness *out, char *why,
                   size_t n) {
  std::string host;
  SongKey key;
  SongFacts facts;
  const int indexed = library_find(path, &host, &key, &facts);
  // What the probe and the tag reader kept stays; the file is the same
  // unless its status moved meanwhile, which the next look-up sees.
  auto keep = [&] {
    SongKey now;
    SongFacts again;
    if (library_find(path, &host, &now, &again) && now == key) {
      again.loudness = *out;
      again.has |= FACT_LOUDNESS;
      library_keep(host, key, again);
    }
  };
  Kept hot;
  if (indexed && (facts.has & FACT_LOUDNESS)) {
    *out = facts.loudness;
    if (out->true_peak || true_peak != 1) return 1;
    // Measured a moment ago without it: the true peak from its hot frames.
    if (take_hot(host, key, &hot) && kept_true_peak(hot, &out->peak_db, why, n)) {
      out->true_peak = 1;
      keep();
      return 1;
    }
  }
  if (!indexed && dos::host_path(path, &host) != 0) {
    snprintf(why, n, "%s: not a file", path);
    return 0;
  }
  if (!measure(host, kind, true_peak, out, indexed ? &hot : nullptr, why, n)) return 0;
  if (indexed) {
    keep();
    if (true_peak == LOUDNESS_PEAK_FIRST && hot.channels) {
      hot.host = host;
      hot.key = key;
      keep_hot(std::move(hot));
    }
  }
  return 1;
}

void loudness_forget_kept() {
  std::lock_guard<std::mutex> hold(kept_lock);
  kept_songs.clear();
  kept_size = 0;
}

int audio_loudness_known(const char *path, SongLoudness *out) {
  std::string host;
  SongKey key;
  SongFacts facts;
  if (!library_find(path, &host, &key, &facts) || !(facts.has & FACT_LOUDNESS)) return 0;
  *out = facts.loudness;
  return 1;
}

double album_loudness(const SongLoudness *songs, size_t count) {
  double power = 0, seconds = 0;
  for (size_t i = 0; i < count; i++) {
    const SongLoudness &s = songs[i];
    if (s.lufs <= LOUDNESS_FLOOR || s.rate <= 0 || s.frames <= 0) continue;
    const double t = static_cast<double>(s.frames) / s.rate;
    power += t * std::pow(10.0, s.lufs / 10.0);
    seconds += t;
  }
  if (seconds <= 0 || power <= 0) return LOUDNESS_FLOOR;
  const double l = 10.0 * std::log10(power / seconds);
  return l < LOUDNESS_FLOOR ? LOUDNESS_FLOOR : l;
}

void loudness_text(const SongLoudness &l, char *out, size_t n) {
  if (l.lufs <= LOUDNESS_FLOOR) {
    snprintf(out, n, "silent");
    return;
  }
  // "+0.0" rather than "-0.0" for a peak a hair under full scale.
  const double peak = std::fabs(l.peak_db) < 0.05 ? 0.0 : l.peak_db;
  snprintf(out, n, l.true_peak ? "%.1f LUFS, peak %+.1f dBTP" : "%.1f LUFS, sample peak %+.1f dBFS",
           l.lufs, peak);
}
