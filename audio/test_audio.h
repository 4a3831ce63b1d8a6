// Test audio, made by the test itself: MPEG frames put together by hand, tones
// encoded with LAME, other containers written with libsndfile, tags written
// with TagLib. Tests of every layer use these, so that no test holds a sample
// file and the audio libraries stay inside audio/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/test_support.h"

/// Hand-made MPEG frames: header after header, silent bodies.
struct TestFrames {
  int version = 1;  // 1, 2 or 25 (MPEG-2.5)
  int layer = 3;
  int kbps = 128;  // 0: free format, frames of `free_len` bytes
  long rate = 44100;
  int mono = 0;
  int count = 40;
  int free_len = 0;
};
/// The bytes of those frames. A frame length follows the padding rule of a
/// constant bit rate (the padding bit set where the remainder calls for it).
std::string test_mpeg_frames(const TestFrames &f);
/// Frames of several bit rates in turn (a variable bit rate), MPEG-1 Layer III.
std::string test_mpeg_vbr(const int *kbps, int n_kbps, int count, long rate = 44100);

/// Exactly `n` bytes that the probe takes for a stream the player plays and
/// whose every byte is audio (nothing to strip): MPEG-1 Layer III frames at
/// 44.1 kHz of 32 to 256 kbit/s, their bodies reproducible bytes from `seed`.
/// "" when no such frames add up to `n` (below 104 bytes, and a few sizes
/// under 1 KB).
std::string test_song(size_t n, uint32_t seed);

/// `seconds` of a tone (440 Hz, a little noise) encoded by LAME as MPEG
/// Layer III at a constant `kbps`, or with `vbr_quality` 0-9 as a variable
/// bit rate (-1: constant). `rate` 44100 gives MPEG-1, 22050 MPEG-2. Its
/// samples are `scale` times those of the usual tone (its peak about -9.5
/// dBFS; at most 2.9), with a click halfway at `click` of full scale (0: none).
std::string test_mp3_tone(double seconds, int kbps = 128, long rate = 44100, int channels = 2,
                          int vbr_quality = -1, double scale = 1.0, double click = 0);

/// Tags to write into an MP3 file on the host with TagLib.
struct TestTags {
  std::string artist, title, album;
  int picture_bytes = 0;  // an attached picture of that size (bytes that hold 0xFF)
  bool id3v2 = true;      // ID3v2.3
  bool id3v1 = false;
  bool ape = false;
  int track = 0;     // none when 0
  std::string disc;  // ID3v2's TPOS ("2/3"), none when ""
};
/// Writes the tags into the MP3 at the host path: 1 on success.
int test_tag_mp3(const std::string &host_path, const TestTags &t);

/// `seconds` of a stereo tone written by libsndfile at the host path in the
/// format named: "wav", "aiff", "flac", "ogg" (Vorbis), "opus". 1 on success.
int test_write_sound(const std::string &host_path, const char *format, double seconds,
                     long rate = 44100, int channels = 2);

/// `seconds` of a 997 Hz tone in every channel, written by libsndfile at the
/// host path in a format test_write_sound takes, at the amplitude that measures
/// `lufs` (EBU R128; below -70 it is silence). 1 on success.
int test_write_tone_at(const std::string &host_path, const char *format, double seconds,
                       double lufs, long rate = 44100, int channels = 2);

/// Interleaved `pcm` of `channels` written by libsndfile at the host path in
/// a format test_write_sound takes. 1 on success.
int test_write_pcm(const std::string &host_path, const char *format, const std::vector<float> &pcm,
                   long rate, int channels);

/// Makes the FLAC file at the host path say in its header that it holds
/// `samples` sample frames, whatever it holds: 1 on success.
int test_flac_claim_length(const std::string &host_path, uint64_t samples);

/// Runs a program with these arguments (no shell), output dropped: its exit
/// status, or -1.
int run_program(const std::vector<std::string> &argv);

/// Whether the program is on PATH.
bool have_program(const char *name);

/// A shell script first in PATH as the ffmpeg program, for the life of the
/// object; it writes its process number into the file "pid" of dir() first.
/// The real program (if any) is looked up again afterwards.
class FakeFfmpeg {
 public:
  explicit FakeFfmpeg(const std::string &script);
  ~FakeFfmpeg();
  FakeFfmpeg(const FakeFfmpeg &) = delete;
  FakeFfmpeg &operator=(const FakeFfmpeg &) = delete;
  const TempDir &dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string was_;
};
