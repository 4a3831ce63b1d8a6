// The MP3's sizes, and the encoder: LAME in encode_lib.cpp, reached
// through the audio module.
#include "audio/encode.h"

#include <cstdio>

#include "audio/libs.h"

int mp3_rate_ok(int kbps) {
  return kbps <= PLAYER_MAX_KBPS && mpeg_kbps_index(1, 3, kbps) > 0;
}

int64_t mp3_frames_for(int64_t samples) {
  if (samples < 0) samples = 0;
  return (samples + MP3_FRAME_SAMPLES - 1) / MP3_FRAME_SAMPLES + 1;
}

int64_t mp3_size_for(int64_t samples, int kbps) {
  const int64_t frames = mp3_frames_for(samples);
  const int64_t bits = 144000LL * kbps;
  const int64_t whole = bits / MP3_RATE, frac = bits % MP3_RATE;
  // The encoder's slot lag starts at frac and loses frac a frame; a frame
  // is padded where it goes below zero: the first frame never is.
  const int64_t padded = ((frames - 1) * frac + MP3_RATE - 1) / MP3_RATE;
  return frames * whole + padded;
}

size_t mp3_out_bound(long frames) {
  return static_cast<size_t>(frames) + static_cast<size_t>(frames) / 4 + 7200;
}

int encoder_open(Mp3Encoder *e, int channels, int kbps, char *why, size_t n) {
  e->lame = nullptr;
  e->channels = channels;
  if ((channels != 1 && channels != 2) || !mp3_rate_ok(kbps)) {
    snprintf(why, n, "cannot encode %d channels at %d kbit/s", channels, kbps);
    return 0;
  }
  const AudioLibs *libs = audio_libs(why, n);
  return libs && libs->encoder_open(e, channels, kbps, why, n);
}

// An encoder is open only once the module is loaded, so these find it.
long encoder_encode(Mp3Encoder *e, const float *pcm, long frames, unsigned char *out, size_t cap) {
  const AudioLibs *libs = audio_libs(nullptr, 0);
  return libs && e->lame ? libs->encoder_encode(e, pcm, frames, out, cap) : -1;
}

long encoder_flush(Mp3Encoder *e, unsigned char *out, size_t cap) {
  const AudioLibs *libs = audio_libs(nullptr, 0);
  return libs && e->lame ? libs->encoder_flush(e, out, cap) : -1;
}

void encoder_close(Mp3Encoder *e) {
  const AudioLibs *libs = audio_libs(nullptr, 0);
  if (libs && e->lame) libs->encoder_close(e);
  e->lame = nullptr;
}
