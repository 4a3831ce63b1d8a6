// The conversion of one source file into the MP3 the player plays: decoded
// (decode.h), folded to mono or stereo, resampled to 44.1 kHz, encoded
// (encode.h). Its length is fixed before it starts: the source's length in
// samples taken to 44.1 kHz, so the MP3's size is known exactly beforehand;
// a decoder that gives a little more or less than its header said is cut or
// padded with silence to that length. One that gives much less (a file cut
// short or damaged, or one that shrank meanwhile) or much more fails: such a
// conversion is never kept. A source whose length is not known ahead
// converts to whatever it decodes to.
//
// The same source and settings give the same bytes, run after run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct ConvPlan {
  int kind;            // DecoderKind
  int kbps;            // the MP3's bit rate
  int rate;            // the source's sample rate
  int channels;        // the source's channels
  int out_channels;    // 1 for mono, else 2
  int64_t src_frames;  // the source's sample frames, -1 when not known ahead
  int64_t out_frames;  // sample frames at 44.1 kHz, -1 when not known ahead
  int64_t size;        // the MP3's bytes, -1 when not known ahead
  int gain_cdb = 0;    // the gain brought to its audio, in hundredths of a dB
  int mark = 0;        // Mp3Mark: how its headers say that gain (none for 0 dB unasked)
};

/// Where the MP3 bytes go: write(ctx, p, n) returns 1, or 0 to give up.
struct ConvSink {
  int (*write)(void *ctx, const unsigned char *p, size_t n);
  void *ctx;
};

/// The output sample frames for `frames` input frames at `rate`.
int64_t resampled_frames(int64_t frames, int rate);

/// Opens `path` with the decoder `kind` and says what it becomes at `kbps`.
/// 1, or 0 with the reason ("cannot be decoded: ...", the ffmpeg package).
int convert_plan(const char *path, int kind, int kbps, ConvPlan *p, char *why, size_t n);

/// Converts `path` as planned into `sink`. `stop`, when not null, is looked
/// at between chunks of about 20 ms of audio (and while waiting for the
/// ffmpeg program): once it is non-zero the conversion ends with 0 and the
/// reason "stopped". `done`, when not null, counts the sample frames of the
/// output made so far (for a progress figure against p.out_frames).
/// `bytes`, when not null, receives the MP3's size. 1, or 0 with the reason.
/// A source whose decoding stops short of its length (it and convert_check)
/// is kept as damaged, with the reason, in the library index (libindex.h).
int convert_run(const char *path, const ConvPlan &p, ConvSink sink, const std::atomic<int> *stop,
                std::atomic<int64_t> *done, int64_t *bytes, char *why, size_t n);

/// Decodes `path` as planned without encoding it: 1 when it decodes to the
/// length planned, or 0 with the reason ("decoding stopped at 0:07 of 0:20
/// (lost sync)"; "stopped" once an end signal is pending).
int convert_check(const char *path, const ConvPlan &p, char *why, size_t n);

struct Decoder;
/// The same from a decoder already open (its rate and channels those of the
/// plan), which it closes: the fuzz target's way in.
int convert_decoded(Decoder *d, const ConvPlan &p, ConvSink sink, const std::atomic<int> *stop,
                    std::atomic<int64_t> *done, int64_t *bytes, char *why, size_t n);

struct AudioProbe;
/// The decoder that converts a file the probe found (`p`) under the name
/// `name`: libmpg123 for MPEG, libsndfile for FLAC, Ogg, WAV and AIFF, the
/// ffmpeg program for MP4 and for files the probe does not know whose name
/// is that of a format ffmpeg reads (.wma, .ape, .wv, .aac, ...); -1 for
/// anything else.
int convert_kind_for(const AudioProbe *p, const char *name);
