// LAME behind the few calls the conversion needs (the channels and the
// rate checked by encode.cpp first).
#include <lame/lame.h>

#include <cstdio>
#include <mutex>

#include "audio/encode.h"
#include "audio/libs.h"

namespace {
// lame_init_params fills tables shared by every encoder of the process:
// one encoder at a time sets up.
std::mutex g_init_mutex;
}  // namespace

// e->mark is read here, so it has to be set before the call. e->lame is written only on success,
// and on either failure it keeps the null that encoder_open stored.
int lib_encoder_open(Mp3Encoder *e, int channels, int kbps, char *why, size_t n) {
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
  // An info frame would add a frame that mp3_size_for does not count, and the size told before
  // encoding would be wrong.
  lame_set_bWriteVbrTag(g, 0);
  lame_set_write_id3tag_automatic(g, 0);
  // These are the bits mp3_frame_header sets: any mark raises the extension bit, and only the
  // album mark clears the original bit.
  lame_set_extension(g, e->mark != MP3_MARK_NONE);
  lame_set_original(g, e->mark != MP3_MARK_ALBUM);
  int rc;
  {
    std::lock_guard<std::mutex> lock(g_init_mutex);
    rc = lame_init_params(g);
  }
  if (rc < 0) {
    // The handle is not in e yet, so encoder_close could not free it later.
    lame_close(g);
    snprintf(why, n, "the MP3 encoder refuses %d channels at %d kbit/s", channels, kbps);
    return 0;
  }
  e->lame = g;
  return 1;
}

long lib_encoder_encode(Mp3Encoder *e, const float *pcm, long frames, unsigned char *out,
                        size_t cap) {
  lame_t g = static_cast<lame_t>(e->lame);
  // LAME takes the room as an int, so a larger cap is cut to 2^30.
  const int icap = cap > 1u << 30 ? 1 << 30 : static_cast<int>(cap);
  int k;
  // The interleaved call reads two floats a frame. Mono goes through the split call instead, with
  // the one buffer as both sides.
  if (e->channels == 2)
    k = lame_encode_buffer_interleaved_ieee_float(g, pcm, static_cast<int>(frames), out, icap);
  else
    k = lame_encode_buffer_ieee_float(g, pcm, pcm, static_cast<int>(frames), out, icap);
  // Zero is a normal result: LAME holds samples back until a frame is complete.
  return k < 0 ? -1 : k;
}

long lib_encoder_flush(Mp3Encoder *e, unsigned char *out, size_t cap) {
  const int icap = cap > 1u << 30 ? 1 << 30 : static_cast<int>(cap);
  int k = lame_encode_flush(static_cast<lame_t>(e->lame), out, icap);
  return k < 0 ? -1 : k;
}

void lib_encoder_close(Mp3Encoder *e) {
  if (e->lame) lame_close(static_cast<lame_t>(e->lame));
  e->lame = nullptr;
}
