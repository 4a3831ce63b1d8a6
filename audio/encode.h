// The MP3 the player gets: MPEG-1 Layer III at 44.1 kHz, constant bit rate,
// joint stereo (mono stays mono), encoded with LAME, and its size known from
// the number of samples before a sample is encoded.
//
// The size: LAME puts its 576-sample delay before the audio and pads the end
// to whole frames with at least 576 samples more, so n samples make
// ceil(n / 1152) + 1 frames. Each frame is 144000 x rate / 44100 bytes,
// rounded down, plus one padding byte where the running remainder of that
// division wraps (the padding rule of MPEG audio). No Xing/LAME info frame
// and no tag is written, so the stream is those frames and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/mpeg.h"
#include "audio/probe.h"

constexpr int MP3_RATE = 44100;
constexpr int MP3_FRAME_SAMPLES = 1152;
constexpr int MP3_DEFAULT_KBPS = 128;

/// The standard MPEG-1 Layer III bit rates the conversion offers, lowest
/// first: those the player plays.
inline constexpr const int *mp3_rates = &MPEG_KBPS[mpeg_kbps_row(1, 3)][1];
inline constexpr int mp3_rate_count = mpeg_kbps_index(1, 3, PLAYER_MAX_KBPS);

/// Whether `kbps` is one of mp3_rates.
int mp3_rate_ok(int kbps);

/// The frames and bytes of the stream that `samples` sample frames at 44.1
/// kHz make at `kbps`.
int64_t mp3_frames_for(int64_t samples);
int64_t mp3_size_for(int64_t samples, int kbps);

/// Bytes an encode call may write for `frames` sample frames (LAME's own bound).
size_t mp3_out_bound(long frames);

struct Mp3Encoder {
  void *lame;    // lame_t
  int channels;  // 1 or 2
  int mark;      // Mp3Mark: set before the open, kept in every frame's header
};

/// Opens the encoder for `channels` (1 or 2) at `kbps`. 1, or 0 with the reason.
int encoder_open(Mp3Encoder *e, int channels, int kbps, char *why, size_t n);
/// Encodes `frames` sample frames of interleaved floats into `out` (room
/// `cap`, at least mp3_out_bound(frames)): the bytes written, or -1.
long encoder_encode(Mp3Encoder *e, const float *pcm, long frames, unsigned char *out, size_t cap);
/// The last frames: the bytes written, or -1.
long encoder_flush(Mp3Encoder *e, unsigned char *out, size_t cap);
void encoder_close(Mp3Encoder *e);
