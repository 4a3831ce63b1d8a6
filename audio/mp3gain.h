// The gain of an MPEG Layer III stream changed without decoding it: each
// granule's global gain field (in the side info, eight bits a granule and
// channel, in steps of 2^(1/4) in amplitude, 1.5 dB) moved by the same
// number of steps, so that the decoded audio is louder or softer by that
// many 1.5 dB while every frame keeps its size and its header. Plain code
// over bytes in memory: the stream as the upload sends it, frame after frame.
#pragma once

#include <cstddef>
#include <cstdint>

/// One step of the global gain field, in dB.
constexpr double MP3_GAIN_STEP_DB = 1.5;

/// What a walk over a stream's frames found.
struct Mp3GainWalk {
  long frames;   // frames walked
  int min_gain;  // the lowest and highest global gain of the granules that
  int max_gain;  // code audio (256 and -1 when none does)
  int crc;       // 1 when a frame has a CRC (it is then computed again)
  int version;   // of the first frame: 1, 2 or 25 (MPEG-2.5)
  int channels;  // of the first frame: 1 or 2
};

/// Walks the frames filling buf[0..len) from its first byte: 1 when they are
/// all MPEG Layer III frames with a bit rate (the last may be cut short, a
/// few bytes too few for a header or a tag may follow: ID3v1, APE,
/// Lyrics3), else 0 with what stops the
/// walk in `why` ("Layer II", "free format", "no frame at byte 417").
int mp3_gain_walk(const unsigned char *buf, size_t len, Mp3GainWalk *w, char *why, size_t n);

/// The steps that `walk`'s granules can move by and stay in 0..255, `want`
/// limited to them.
int mp3_gain_limit(const Mp3GainWalk &walk, int want);

/// Moves each granule's global gain in the frames of buf[0..len) (as
/// mp3_gain_walk walks them) by `steps`, which mp3_gain_limit allows: a
/// granule that codes nothing (its part2_3_length 0) has a field that
/// scales nothing, moved modulo 256 so that the first frame of a stream
/// (often one such, the encoder's tag) shows the change too. A frame with
/// a CRC gets it computed again, and so does an encoder's tag frame whose
/// own CRC held. Frames are walked as far as they are whole
/// Layer III frames; the bytes after are left as they are.
void mp3_gain_apply(unsigned char *buf, size_t len, int steps);

/// The global gain fields of the first frame of buf[0..len), in side-info
/// order, into `out` (at most 4: granule by granule, channel by channel):
/// their count, 0 when buf does not begin with a whole Layer III header and
/// side info. What tells a copy's gain from its source's.
int mp3_first_gains(const unsigned char *buf, size_t len, unsigned char out[4]);
