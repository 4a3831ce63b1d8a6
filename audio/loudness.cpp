// The loudness meter through the audio module, and a file's loudness kept
// in the library index.
#include "audio/loudness.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/decode.h"
#include "audio/libindex.h"
#include "audio/libs.h"
#include "platform/dos.h"
#include "platform/process.h"

int loudness_open(LoudnessMeter *m, int channels, int rate, int true_peak, char *why, size_t n) {
  m->st = nullptr;
  m->channels = channels;
  m->true_peak = true_peak;
  if (channels < 1 || channels > DEC_MAX_CHANNELS || rate < DEC_MIN_RATE || rate > DEC_MAX_RATE) {
    snprintf(why, n, "cannot measure %d channels at %d Hz", channels, rate);
    return 0;
  }
  const AudioLibs *libs = audio_libs(why, n);
  return libs && libs->loudness_open(m, channels, rate, true_peak, why, n);
}

// A meter is open only once the module is loaded, so these find it.
int loudness_add(LoudnessMeter *m, const float *pcm, long frames, char *why, size_t n) {
  const AudioLibs *libs = audio_libs(why, n);
  return libs && m->st && libs->loudness_add(m, pcm, frames, why, n);
}

void loudness_result(LoudnessMeter *m, double *lufs, double *peak_db) {
  *lufs = *peak_db = LOUDNESS_FLOOR;
  const AudioLibs *libs = audio_libs(nullptr, 0);
  if (libs && m->st) libs->loudness_result(m, lufs, peak_db);
}

void loudness_close(LoudnessMeter *m) {
  const AudioLibs *libs = audio_libs(nullptr, 0);
  if (libs && m->st) libs->loudness_close(m);
  m->st = nullptr;
}

namespace {

constexpr long CHUNK = 4096;

int measure(const std::string &host, int kind, int true_peak, SongLoudness *out, char *why,
            size_t n) {
  Decoder d;
  if (!decoder_open(&d, kind, host.c_str(), 0, nullptr, why, n)) return 0;
  LoudnessMeter m;
  if (!loudness_open(&m, d.channels, d.rate, true_peak, why, n)) {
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
  loudness_close(&m);
  out->frames = frames;
  out->rate = d.rate;
  out->true_peak = true_peak;
  return decoder_close(&d, ok, why, n) && ok;
}

}  // namespace

int audio_loudness(const char *path, int kind, int true_peak, SongLoudness *out, char *why,
                   size_t n) {
  std::string host;
  SongKey key;
  SongFacts facts;
  const int indexed = library_find(path, &host, &key, &facts);
  if (indexed && (facts.has & FACT_LOUDNESS) && (facts.loudness.true_peak || !true_peak)) {
    *out = facts.loudness;
    return 1;
  }
  if (!indexed && dos::host_path(path, &host) != 0) {
    snprintf(why, n, "%s: not a file", path);
    return 0;
  }
  if (!measure(host, kind, true_peak, out, why, n)) return 0;
  if (indexed) {
    // What the probe and the tag reader kept stays; the file is the same
    // unless its status moved meanwhile, which the next look-up sees.
    SongKey now;
    SongFacts again;
    if (library_find(path, &host, &now, &again) && now == key) {
      again.loudness = *out;
      again.has |= FACT_LOUDNESS;
      library_keep(host, key, again);
    }
  }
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
  snprintf(out, n, "%.1f LUFS, peak %+.1f dBTP", l.lufs, peak);
}
