// Decode, fold, resample, encode: one source, chunk by chunk.
//
// The resampler is a windowed sinc (16 zero crossings each side, Blackman
// window, cut off just below the lower of the two Nyquist frequencies) read
// from a table of 512 steps per input sample with linear interpolation. Output
// sample i lies at input position i x rate / 44100, computed in integers, so
// the number of output samples for n input samples is exact:
// ceil(n x 44100 / rate).
#include "audio/convert.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "audio/decode.h"
#include "audio/encode.h"
#include "audio/probe.h"

namespace {

constexpr long CHUNK = 1024;  // source frames per step: about 20 ms at 48 kHz
constexpr int ZERO_CROSSINGS = 16;
constexpr int STEPS = 512;

struct Resampler {
  int channels = 1;
  int64_t in_rate = MP3_RATE;
  double cutoff = 1;         // of the input's Nyquist frequency, 0..1
  int half = 1;              // input samples each side of the centre
  std::vector<float> table;  // kernel at x = j / STEPS input samples, j >= 0
  std::vector<float> in;     // input frames from input index `base` on
  int64_t base = 0;
  int64_t next = 0;      // the next output sample
  int64_t received = 0;  // input frames received
  std::vector<float> weights;
  // The weights of each phase (the output's position between two input
  // samples takes 44100 / gcd(rate, 44100) values), worked out once when
  // there are not too many; else per sample.
  int64_t step = 1;  // gcd(rate, 44100)
  int phases = 0;
  std::vector<float> poly;   // phases x 2 half
  std::vector<float> norms;  // phases
};

float kernel(const Resampler &r, double x) {
  const double p = std::fabs(x) * STEPS;
  const size_t j = static_cast<size_t>(p);
  if (j + 1 >= r.table.size()) return 0.0f;
  const float f = static_cast<float>(p - static_cast<double>(j));
  return r.table[j] + (r.table[j + 1] - r.table[j]) * f;
}

// The 2 x half weights of the inputs around an output at `frac` past an
// input sample, and the factor that makes them sum to 1.
void weights_at(const Resampler &r, double frac, float *w, float *norm) {
  double sum = 0;
  for (int k = 0; k < 2 * r.half; k++) {
    w[k] = kernel(r, static_cast<double>(r.half - 1 - k) + frac);
    sum += w[k];
  }
  *norm = sum != 0 ? static_cast<float>(1.0 / sum) : 0.0f;
}

void resampler_init(Resampler *r, int channels, int in_rate) {
  r->channels = channels;
  r->in_rate = in_rate;
  r->cutoff = (in_rate > MP3_RATE ? static_cast<double>(MP3_RATE) / in_rate : 1.0) * 0.95;
  r->half = static_cast<int>(std::ceil(ZERO_CROSSINGS / r->cutoff));
  const int len = r->half * STEPS + 2;
  r->table.assign(static_cast<size_t>(len), 0.0f);
  for (int j = 0; j < len; j++) {
    const double x = static_cast<double>(j) / STEPS;
    if (x >= r->half) break;
    const double a = M_PI * r->cutoff * x;
    const double sinc = j == 0 ? 1.0 : std::sin(a) / a;
    const double w =
        0.42 + 0.5 * std::cos(M_PI * x / r->half) + 0.08 * std::cos(2 * M_PI * x / r->half);
    r->table[static_cast<size_t>(j)] = static_cast<float>(r->cutoff * sinc * w);
  }
  r->weights.assign(static_cast<size_t>(2 * r->half), 0.0f);
  r->step = std::gcd(static_cast<int64_t>(in_rate), static_cast<int64_t>(MP3_RATE));
  r->phases = 0;
  const int64_t phases = MP3_RATE / r->step;
  if (phases > 4096) return;
  r->poly.assign(static_cast<size_t>(phases * 2 * r->half), 0.0f);
  r->norms.assign(static_cast<size_t>(phases), 0.0f);
  for (int64_t ph = 0; ph < phases; ph++) {
    weights_at(*r, static_cast<double>(ph * r->step) / MP3_RATE,
               &r->poly[static_cast<size_t>(ph * 2 * r->half)], &r->norms[static_cast<size_t>(ph)]);
  }
  r->phases = static_cast<int>(phases);
}

// Makes every output sample whose inputs are all there (with `ended`, the
// inputs past the end count as silence), at most `max`, into `out`.
long resampler_pull(Resampler *r, bool ended, float *out, long max) {
  const int c = r->channels;
  long made = 0;
  while (made < max) {
    const int64_t num = r->next * r->in_rate;  // position x 44100
    const int64_t ipos = num / MP3_RATE;
    const double frac = static_cast<double>(num % MP3_RATE) / MP3_RATE;
    if (ended) {
      if (num >= r->received * MP3_RATE) break;  // past the last input sample
    } else if (ipos + r->half >= r->received) {
      break;
    }
    const float *w = r->weights.data();
    float norm;
    if (r->phases) {
      const int64_t ph = (num % MP3_RATE) / r->step;
      w = &r->poly[static_cast<size_t>(ph * 2 * r->half)];
      norm = r->norms[static_cast<size_t>(ph)];
    } else {
      weights_at(*r, frac, r->weights.data(), &norm);
    }
    const int64_t from = ipos - r->half + 1;
    const bool inside = from >= r->base && from + 2 * r->half <= r->received;
    for (int ch = 0; ch < c; ch++) {
      float acc = 0;
      if (inside) {
        const float *x = &r->in[static_cast<size_t>((from - r->base) * c + ch)];
        for (int k = 0; k < 2 * r->half; k++) acc += w[k] * x[k * c];
      } else {
        for (int k = 0; k < 2 * r->half; k++) {
          const int64_t at = from + k;
          if (at < r->base || at >= r->received) continue;  // before the start or past the end
          acc += w[k] * r->in[static_cast<size_t>((at - r->base) * c + ch)];
        }
      }
      out[made * c + ch] = acc * norm;
    }
    made++;
    r->next++;
  }
  // Keep only what later outputs still need.
  const int64_t keep_from = (r->next * r->in_rate) / MP3_RATE - r->half + 1;
  if (keep_from > r->base) {
    const int64_t drop =
        std::min<int64_t>(keep_from - r->base, static_cast<int64_t>(r->in.size() / c));
    r->in.erase(r->in.begin(), r->in.begin() + static_cast<long>(drop * c));
    r->base += drop;
  }
  return made;
}

void resampler_push(Resampler *r, const float *p, long frames) {
  r->in.insert(r->in.end(), p, p + frames * r->channels);
  r->received += frames;
}

// Folds `ch` source channels into `out_ch` (1 or 2): mono and stereo as they
// are; more channels as the usual order has them (front left, front right,
// centre, low frequency, then surround pairs), the centre and the surrounds
// at -3 dB, the low-frequency channel left out.
float clean(float v) {
  if (!(v > -1.0f)) return v == v ? -1.0f : 0.0f;  // NaN: silence
  return v < 1.0f ? v : 1.0f;
}

void fold(const float *in, int ch, float *out, int out_ch, long frames) {
  if (ch == out_ch) {
    for (long i = 0; i < frames * ch; i++) out[i] = clean(in[i]);
    return;
  }
  const float h = 0.70710678f;
  for (long i = 0; i < frames; i++) {
    const float *s = in + i * ch;
    if (out_ch == 1) {
      out[i] = clean(ch == 2 ? 0.5f * (s[0] + s[1]) : s[0]);
      continue;
    }
    float l = s[0], r = ch > 1 ? s[1] : s[0], g = 1.0f;
    if (ch > 2) {
      l += h * s[2];
      r += h * s[2];
      g += h;
    }
    for (int k = 4; k + 1 < ch; k += 2) {
      l += h * s[k];
      r += h * s[k + 1];
      g += k == 4 ? h : 0.0f;
    }
    out[2 * i] = clean(l / g);
    out[2 * i + 1] = clean(r / g);
  }
}

struct Run {
  Decoder dec;
  bool dec_open = false;
  ~Run() {
    if (dec_open) decoder_close(&dec, 0, nullptr, 0);
  }
};

// The encoder's side of a run: samples in, up to the planned length, MP3
// bytes out to the sink.
struct Encoding {
  Mp3Encoder enc{nullptr, 0};
  ConvSink sink;
  std::vector<unsigned char> mp3;
  int64_t limit;  // -1: as long as it decodes
  std::atomic<int64_t> *done;
  int64_t made = 0, written = 0;
  ~Encoding() { encoder_close(&enc); }

  int write(long k, char *why, size_t n) {
    if (k < 0) {
      snprintf(why, n, "the MP3 encoder failed");
      return 0;
    }
    written += k;
    if (k > 0 && !sink.write(sink.ctx, mp3.data(), static_cast<size_t>(k))) {
      snprintf(why, n, "the converted file cannot be written");
      return 0;
    }
    return 1;
  }

  int give(const float *q, long frames, char *why, size_t n) {
    if (limit >= 0 && made + frames > limit) frames = static_cast<long>(limit - made);
    if (frames <= 0) return 1;
    long k = encoder_encode(&enc, q, frames, mp3.data(), mp3.size());
    if (k >= 0) made += frames;
    if (k >= 0 && done) done->store(made);
    return write(k, why, n);
  }

  // A decoder that ended early: silence up to the planned length, then the
  // encoder's last frames.
  int finish(std::vector<float> &pcm, long max, const std::atomic<int> *stop, char *why, size_t n) {
    std::fill(pcm.begin(), pcm.end(), 0.0f);
    while (limit >= 0 && made < limit) {
      if (stop && stop->load()) {
        snprintf(why, n, "stopped");
        return 0;
      }
      if (!give(pcm.data(), max, why, n)) return 0;
    }
    return write(encoder_flush(&enc, mp3.data(), mp3.size()), why, n);
  }
};

}  // namespace

int64_t resampled_frames(int64_t frames, int rate) {
  if (frames <= 0 || rate <= 0) return 0;
  if (rate == MP3_RATE) return frames;
  return (frames * MP3_RATE + rate - 1) / rate;
}

int convert_plan(const char *path, int kind, int kbps, ConvPlan *p, char *why, size_t n) {
  Decoder d;
  if (!decoder_open(&d, kind, path, 1, nullptr, why, n)) return 0;
  p->kind = kind;
  p->kbps = kbps;
  p->rate = d.rate;
  p->channels = d.channels;
  p->out_channels = d.channels == 1 ? 1 : 2;
  p->src_frames = d.frames;
  p->out_frames = d.frames >= 0 ? resampled_frames(d.frames, d.rate) : -1;
  p->size = p->out_frames >= 0 ? mp3_size_for(p->out_frames, kbps) : -1;
  decoder_close(&d, 0, nullptr, 0);
  return 1;
}

int convert_run(const char *path, const ConvPlan &p, ConvSink sink, const std::atomic<int> *stop,
                std::atomic<int64_t> *done, int64_t *bytes, char *why, size_t n) {
  if (done) done->store(0);
  Decoder d;
  if (!decoder_open(&d, p.kind, path, 0, stop, why, n)) return 0;
  return convert_decoded(&d, p, sink, stop, done, bytes, why, n);
}

int convert_decoded(Decoder *d, const ConvPlan &p, ConvSink sink, const std::atomic<int> *stop,
                    std::atomic<int64_t> *done, int64_t *bytes, char *why, size_t n) {
  Run run;
  run.dec = *d;
  run.dec_open = true;
  if (done) done->store(0);
  if (run.dec.rate != p.rate || run.dec.channels != p.channels) {
    snprintf(why, n, "changed while it was being converted");
    return 0;
  }
  const int oc = p.out_channels;
  const bool same_rate = p.rate == MP3_RATE;
  // Output frames per step: a chunk's worth after resampling, plus the tail.
  const long out_max = static_cast<long>(resampled_frames(CHUNK, p.rate)) + 2;
  Encoding out{.sink = sink,
               .mp3 = std::vector<unsigned char>(mp3_out_bound(out_max)),
               .limit = p.out_frames,
               .done = done};
  if (!encoder_open(&out.enc, oc, p.kbps, why, n)) return 0;
  Resampler rs;
  if (!same_rate) resampler_init(&rs, oc, p.rate);
  std::vector<float> src(static_cast<size_t>(CHUNK * p.channels));
  std::vector<float> folded(static_cast<size_t>(CHUNK * oc));
  std::vector<float> pcm(static_cast<size_t>(out_max * oc));
  auto stopped = [&]() { return stop && stop->load(); };

  for (bool ended = false; !ended;) {
    if (stopped()) {
      snprintf(why, n, "stopped");
      return 0;
    }
    long got = decoder_read(&run.dec, src.data(), CHUNK, why, n);
    if (got < 0) {
      if (stopped()) snprintf(why, n, "stopped");
      return 0;
    }
    if (got > CHUNK) got = CHUNK;  // never trust a count past the buffer
    ended = got == 0;
    if (!ended) fold(src.data(), p.channels, folded.data(), oc, got);
    if (same_rate) {
      if (!ended && !out.give(folded.data(), got, why, n)) return 0;
      continue;
    }
    if (!ended) resampler_push(&rs, folded.data(), got);
    for (;;) {
      long k = resampler_pull(&rs, ended, pcm.data(), out_max);
      if (k == 0) break;
      if (!out.give(pcm.data(), k, why, n)) return 0;
    }
  }
  run.dec_open = false;
  if (!decoder_close(&run.dec, 1, why, n) || !out.finish(pcm, out_max, stop, why, n)) return 0;
  if (bytes) *bytes = out.written;
  return 1;
}

int convert_kind_for(const AudioProbe *p, const char *name) {
  switch (p->format) {
    case AUDIO_MPEG:
      return DEC_MPG123;
    case AUDIO_FLAC:
    case AUDIO_VORBIS:
    case AUDIO_OPUS:
    case AUDIO_WAV:
    case AUDIO_AIFF:
      return DEC_SNDFILE;
    case AUDIO_MP4:
      return DEC_FFMPEG;
    default:
      break;
  }
  // Formats the probe does not know but the ffmpeg program reads.
  static const char *const others[] = {".aac", ".ac3", ".alac", ".ape", ".au",  ".caf",
                                       ".dts", ".m4a", ".m4b",  ".mka", ".mp4", ".mpc",
                                       ".oga", ".tta", ".webm", ".wma", ".wv"};
  const char *dot = strrchr(name, '.');
  if (!dot) return -1;
  for (const char *e : others)
    if (strcasecmp(dot, e) == 0) return DEC_FFMPEG;
  return -1;
}
