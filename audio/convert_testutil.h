// Test audio for the conversion, made at test time: tones and noise written
// by libsndfile (WAV, FLAC, AIFF, Ogg Vorbis), by LAME (MP3 at any rate) and
// by other programs' encoders (ffmpeg: M4A, Opus; flac: FLAC).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// `frames` sample frames of `channels` interleaved floats at `rate`: a
/// different tone on each channel with a little noise, the same every time.
std::vector<float> test_signal(int rate, int channels, int64_t frames);

/// Writes the signal as `path` with libsndfile; `format` is "wav", "flac",
/// "aiff", "ogg" or "wav16" (16-bit PCM; "wav" is 32-bit float). 1 or 0.
int write_sndfile(const std::string &path, const char *format, int rate, int channels,
                  int64_t frames);

/// The same with the samples given (`channels` interleaved floats a frame).
int write_samples(const std::string &path, const char *format, int rate, int channels,
                  const std::vector<float> &v);

/// Writes an MP3 with LAME: `kbps` CBR, MPEG-1 at 32, 44.1 or 48 kHz or
/// MPEG-2/2.5 at the lower rates. 1 or 0.
int write_mp3(const std::string &path, int rate, int channels, int64_t frames, int kbps);

/// The MPEG frames of an MP3 in memory, walked header by header from byte 0.
struct Mp3Walk {
  bool ok;         // every byte belongs to a frame, every header the same kind
  int64_t frames;  // frames found
  int version;     // 1 for MPEG-1
  int layer;       // 3 for Layer III
  int rate;        // Hz
  int kbps;        // the first frame's bit rate
  int mode;        // 0 stereo, 1 joint stereo, 2 dual, 3 mono
  bool cbr;        // every frame at the first frame's bit rate
};
Mp3Walk walk_mp3(const std::vector<uint8_t> &b);
