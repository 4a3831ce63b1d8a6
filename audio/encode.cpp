// LAME behind the few calls the conversion needs.
#include "audio/encode.h"

#include <lame/lame.h>

#include <cstdio>
#include <mutex>
#include <vector>

const int mp3_rates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256};
const int mp3_rate_count = static_cast<int>(sizeof mp3_rates / sizeof mp3_rates[0]);

namespace {
// lame_init_params fills tables shared by every encoder of the process:
// one encoder at a time sets up.
std::mutex g_init_mutex;
}  // namespace

int mp3_rate_ok(int kbps) {
  for (int i = 0; i < mp3_rate_count; i++)
    if (mp3_rates[i] == kbps) return 1;
  return 0;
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
  lame_t g = lame_init();
  if (!g) {
    snprintf(why, n, "the MP3 encoder cannot start");
    return 0;
  }
  lame_set_in_samplerate(g, MP3_RATE);
  lame_set_out_samplerate(g, MP3_RATE);
  lame_set_num_channels(g, channels);
  lame_set_mode(g, channels == 1 ? MONO : JOINT_STEREO);
  lame_set_VBR(g, vbr_off);
  lame_set_brate(g, kbps);
  lame_set_quality(g, 3);
  lame_set_bWriteVbrTag(g, 0);
  lame_set_write_id3tag_automatic(g, 0);
  int rc;
  {
    std::lock_guard<std::mutex> lock(g_init_mutex);
    rc = lame_init_params(g);
  }
  if (rc < 0) {
    lame_close(g);
    snprintf(why, n, "the MP3 encoder refuses %d channels at %d kbit/s", channels, kbps);
    return 0;
  }
  e->lame = g;
  return 1;
}

long encoder_encode(Mp3Encoder *e, const float *pcm, long frames, unsigned char *out, size_t cap) {
  lame_t g = static_cast<lame_t>(e->lame);
  const int icap = cap > 1u << 30 ? 1 << 30 : static_cast<int>(cap);
  int k;
  if (e->channels == 2)
    k = lame_encode_buffer_interleaved_ieee_float(g, pcm, static_cast<int>(frames), out, icap);
  else
    k = lame_encode_buffer_ieee_float(g, pcm, pcm, static_cast<int>(frames), out, icap);
  return k < 0 ? -1 : k;
}

long encoder_flush(Mp3Encoder *e, unsigned char *out, size_t cap) {
  const int icap = cap > 1u << 30 ? 1 << 30 : static_cast<int>(cap);
  int k = lame_encode_flush(static_cast<lame_t>(e->lame), out, icap);
  return k < 0 ? -1 : k;
}

void encoder_close(Mp3Encoder *e) {
  if (e->lame) lame_close(static_cast<lame_t>(e->lame));
  e->lame = nullptr;
}
