// Decode, fold, resample, encode: one source, chunk by chunk. The
// resampler (resample.h) gives about n x 44100 / rate frames for n input
// frames; the plan's length, ceil(n x 44100 / rate), is reached by cutting
// or padding with silence, as for a decoder that gives more or less.
#include "audio/convert.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/decode.h"
#include "audio/encode.h"
#include "audio/libindex.h"
#include "audio/probe.h"
#include "audio/resample.h"
#include "platform/process.h"

namespace {

constexpr long CHUNK = 1024;  // source frames per step: about 20 ms at 48 kHz

// How much of each source channel goes to the left and the right: by the
// speaker the file names for it, else by its format's order. The front
// pair as it is, the centre in both at -3 dB, every other speaker of a side
// in that side at -3 dB, a speaker of the middle (back or top centre, or
// one not known) in both at -3 dB, the low-frequency channel left out; the
// whole scaled so that a side's weights add up to 1.
struct Weights {
  float l[DEC_MAX_CHANNELS], r[DEC_MAX_CHANNELS];
};

Weights fold_weights(const Decoder &d) {
  const int ch = std::min(d.channels, DEC_MAX_CHANNELS);
  const uint32_t *order = decoder_speaker_order(d);
  const float h = 0.70710678f;
  const uint32_t left = SPK_BL | SPK_FLC | SPK_SL | SPK_TFL | SPK_TBL;
  const uint32_t right = SPK_BR | SPK_FRC | SPK_SR | SPK_TFR | SPK_TBR;
  Weights w{};
  float gl = 0, gr = 0;
  for (int c = 0; c < ch; c++) {
    const uint32_t s = order[c];
    if (s == SPK_LFE) continue;
    w.l[c] = s == SPK_FL ? 1.0f : s == SPK_FR || (s & right) ? 0.0f : h;
    w.r[c] = s == SPK_FR ? 1.0f : s == SPK_FL || (s & left) ? 0.0f : h;
    gl += w.l[c];
    gr += w.r[c];
  }
  const float g = std::max(gl, gr);
  for (int c = 0; c < ch && g > 0; c++) {
    w.l[c] /= g;
    w.r[c] /= g;
  }
  return w;
}

// Folds `ch` source channels into `out_ch` (1 or 2): mono and stereo as they
// are; more channels by `w`.
float clean(float v) {
  if (!(v > -1.0f)) return v == v ? -1.0f : 0.0f;  // NaN: silence
  return v < 1.0f ? v : 1.0f;
}

void fold(const float *in, int ch, float *out, int out_ch, long frames, const Weights &w) {
  if (ch == out_ch) {
    for (long i = 0; i < frames * ch; i++) out[i] = clean(in[i]);
    return;
  }
  for (long i = 0; i < frames; i++) {
    const float *s = in + i * ch;
    if (out_ch == 1) {
      out[i] = clean(ch == 2 ? 0.5f * (s[0] + s[1]) : s[0]);
      continue;
    }
    float l = 0, r = 0;
    for (int c = 0; c < ch && c < DEC_MAX_CHANNELS; c++) {
      l += w.l[c] * s[c];
      r += w.r[c] * s[c];
    }
    out[2 * i] = clean(l);
    out[2 * i + 1] = clean(r);
  }
}

struct Run {
  Decoder dec;
  bool dec_open = false;
  Resampler rs{nullptr, 0};
  ~Run() {
    if (dec_open) decoder_close(&dec, 0, nullptr, 0);
    resampler_close(&rs);
  }
};

// The encoder's side of a run: samples in, up to the planned length, MP3
// bytes out to the sink.
// How far the length decoded may be from the plan's before the conversion
// is taken for torn: ffmpeg's length is the container's, in milliseconds,
// and its decoders drop or add a few priming samples; a library decoder's
// is its own count, give or take an MPEG frame.
int64_t length_slack(const ConvPlan &p) {
  return p.kind == DEC_FFMPEG ? p.rate / 10 : 1152;
}

// Set when this thread's decode stopped short of the plan: the source is
// damaged, and the library index keeps it so (each worker converts on its
// own thread).
thread_local bool t_stopped_short = false;

// The reason of a decode that stopped short of the plan: "decoding stopped
// at 0:07 of 0:20 (lost sync)".
void stopped_at(const ConvPlan &p, int64_t decoded, const char *cause, char *why, size_t n) {
  t_stopped_short = true;
  char at[16], of[16];
  audio_time_text(std::max<int64_t>(1, decoded * 1000 / p.rate), at, sizeof at);
  audio_time_text(std::max<int64_t>(1, p.src_frames * 1000 / p.rate), of, sizeof of);
  snprintf(why, n, "decoding stopped at %s of %s (%s)", at, of, cause);
}

// A decoding error as the reason of the file, `why` holding the decoder's:
// where it stopped when the length was known.
void decode_failed(const ConvPlan &p, int64_t decoded, char *why, size_t n) {
  if (p.src_frames <= 0 || p.rate <= 0) return;
  // "decoding failed: Error : flac decoder lost sync." says "flac decoder lost sync".
  std::string cause = why;
  for (const char *prefix : {"decoding failed: ", "Error : "})
    if (cause.rfind(prefix, 0) == 0) cause.erase(0, strlen(prefix));
  if (!cause.empty() && cause.back() == '.') cause.pop_back();
  stopped_at(p, decoded, cause.c_str(), why, n);
}

// Whether the source decoded to the length planned (within length_slack):
// a conversion is kept only then. 1, or 0 with the reason.
int decoded_as_planned(const ConvPlan &p, int64_t decoded, char *why, size_t n) {
  if (p.src_frames < 0 || p.rate <= 0) return 1;
  if (decoded + length_slack(p) < p.src_frames) {
    stopped_at(p, decoded, "its audio ends early", why, n);
    return 0;
  }
  if (decoded > p.src_frames + length_slack(p)) {
    snprintf(why, n, "changed while it was being converted");
    return 0;
  }
  return 1;
}

struct Encoding {
  Mp3Encoder enc{nullptr, 0, MP3_MARK_NONE};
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

  // A decoder that ended a little early: silence up to the planned length,
  // then the encoder's last frames.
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
  SongKey key;
  const int keyed = library_key_of(path, &key);  // before a byte of it is read
  Decoder d;
  if (!decoder_open(&d, p.kind, path, 0, stop, why, n)) return 0;
  t_stopped_short = false;
  const int ok = convert_decoded(&d, p, sink, stop, done, bytes, why, n);
  if (!ok && t_stopped_short && keyed) library_keep_damaged(path, key, why);
  return ok;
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
  out.enc.mark = p.mark;
  if (!encoder_open(&out.enc, oc, p.kbps, why, n)) return 0;
  // The gain before the resampler, which keeps the level; the gain was
  // chosen so that the true peak stays under full scale.
  const float gain = static_cast<float>(std::pow(10.0, p.gain_cdb / 2000.0));
  if (!same_rate && !resampler_open(&run.rs, oc, p.rate, why, n)) return 0;
  std::vector<float> src(static_cast<size_t>(CHUNK * p.channels));
  std::vector<float> folded(static_cast<size_t>(CHUNK * oc));
  std::vector<float> pcm(static_cast<size_t>(out_max * oc));
  auto stopped = [&]() { return stop && stop->load(); };
  const Weights weights = fold_weights(run.dec);
  int64_t decoded = 0;

  for (bool ended = false; !ended;) {
    if (stopped()) {
      snprintf(why, n, "stopped");
      return 0;
    }
    long got = decoder_read(&run.dec, src.data(), CHUNK, why, n);
    if (got < 0) {
      if (stopped())
        snprintf(why, n, "stopped");
      else
        decode_failed(p, decoded, why, n);
      return 0;
    }
    if (got > CHUNK) got = CHUNK;  // never trust a count past the buffer
    decoded += got;
    ended = got == 0;
    if (!ended) fold(src.data(), p.channels, folded.data(), oc, got, weights);
    if (!ended && p.gain_cdb != 0)
      for (long i = 0; i < got * oc; i++) folded[i] = clean(folded[i] * gain);
    if (same_rate) {
      if (!ended && !out.give(folded.data(), got, why, n)) return 0;
      continue;
    }
    // The whole chunk in, and at the end what the resampler still holds.
    for (long taken = 0; ended || taken < got;) {
      long used = 0;
      const long k = resampler_process(&run.rs, ended ? nullptr : folded.data() + taken * oc,
                                       got - taken, &used, pcm.data(), out_max, why, n);
      if (k < 0 || !out.give(pcm.data(), k, why, n)) return 0;
      if (k == 0 && ended) break;  // all out
      if (k == 0 && used == 0) {   // room for the output, yet nothing taken
        snprintf(why, n, "the resampler took no audio");
        return 0;
      }
      taken += used;
    }
  }
  run.dec_open = false;
  if (!decoder_close(&run.dec, 1, why, n) || !decoded_as_planned(p, decoded, why, n) ||
      !out.finish(pcm, out_max, stop, why, n))
    return 0;
  if (bytes) *bytes = out.written;
  return 1;
}

namespace {

int check_decoded(const char *path, const ConvPlan &p, char *why, size_t n) {
  Decoder d;
  if (!decoder_open(&d, p.kind, path, 0, nullptr, why, n)) return 0;
  std::vector<float> src(static_cast<size_t>(CHUNK * p.channels));
  int64_t decoded = 0;
  for (long got; (got = decoder_read(&d, src.data(), CHUNK, why, n)) != 0; decoded += got) {
    if (got < 0 || g_signal_pending || d.rate != p.rate || d.channels != p.channels) {
      if (got >= 0) snprintf(why, n, "stopped");
      if (got < 0 && !g_signal_pending) decode_failed(p, decoded, why, n);
      decoder_close(&d, 0, nullptr, 0);
      return 0;
    }
    if (got > CHUNK) got = CHUNK;
  }
  return decoder_close(&d, 1, why, n) && decoded_as_planned(p, decoded, why, n);
}

}  // namespace

int convert_check(const char *path, const ConvPlan &p, char *why, size_t n) {
  SongKey key;
  const int keyed = library_key_of(path, &key);
  t_stopped_short = false;
  const int ok = check_decoded(path, p, why, n);
  if (!ok && t_stopped_short && keyed) library_keep_damaged(path, key, why);
  return ok;
}

int convert_kind_for(const AudioProbe *p, const char *name) {
  switch (p->format) {
    case AUDIO_MPEG:
      return p->changes ? DEC_MPEG_PARTS : DEC_MPG123;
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
