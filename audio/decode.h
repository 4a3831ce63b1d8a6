// Decoders for the conversion: a source file read as interleaved float
// samples (-1..1), whatever it holds. Three ways in, picked by the caller:
//   DEC_SNDFILE  libsndfile: FLAC, Ogg Vorbis, Opus, WAV, AIFF;
//   DEC_MPG123   libmpg123: MPEG audio of any layer and version;
//   DEC_MPEG_PARTS  libmpg123 for a stream whose frames change their rate or
//                channels part-way: every frame decoded to the first one's,
//                its length known once it is decoded;
//   DEC_FFMPEG   the ffmpeg program, when installed: AAC/M4A, ALAC and any
//                other format it decodes; its output is read as WAV from a pipe.
// Host paths throughout. Every call reports failure as 0 with a reason.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

enum DecoderKind { DEC_SNDFILE = 0, DEC_MPG123 = 1, DEC_FFMPEG = 2, DEC_MPEG_PARTS = 3 };

/// The sample rates and channel counts the converter takes.
constexpr int DEC_MIN_RATE = 8000;
constexpr int DEC_MAX_RATE = 384000;
constexpr int DEC_MAX_CHANNELS = 8;

/// The speakers of a channel layout, as WAV's channel mask names them.
enum Speaker : uint32_t {
  SPK_FL = 0x1,
  SPK_FR = 0x2,
  SPK_FC = 0x4,
  SPK_LFE = 0x8,
  SPK_BL = 0x10,
  SPK_BR = 0x20,
  SPK_FLC = 0x40,
  SPK_FRC = 0x80,
  SPK_BC = 0x100,
  SPK_SL = 0x200,
  SPK_SR = 0x400,
  SPK_TC = 0x800,
  SPK_TFL = 0x1000,
  SPK_TFC = 0x2000,
  SPK_TFR = 0x4000,
  SPK_TBL = 0x8000,
  SPK_TBC = 0x10000,
  SPK_TBR = 0x20000,
};

/// The Debian package that holds the ffmpeg program, for the refusal.
constexpr const char *FFMPEG_PACKAGE = "ffmpeg";

/// A WAV stream read from a pipe, header by header: the glue between the
/// ffmpeg program and the converter, kept apart so that it can be fed any bytes.
struct WavPipe {
  int format;                 // 1 integer PCM, 3 IEEE float; 0 until the header is read
  int channels;               // 1 .. 8
  int rate;                   // samples per second, 1 .. 768000
  int bits;                   // 16, 24 or 32 (PCM), 32 or 64 (float)
  uint32_t mask;              // WAVE_FORMAT_EXTENSIBLE's channel mask, 0 when none
  uint64_t left;              // data bytes still to come; UINT64_MAX: up to the end
  unsigned char partial[64];  // the part of a sample frame read but not used
  size_t npartial;
};

/// Reads a WAV header from `read(ctx, p, n)` (returns bytes read, 0 at the
/// end, -1 on error) up to the first data byte. A pipe's header has no true
/// sizes (0 or 0xFFFFFFFF): the data then runs to the end of the stream.
/// 1, or 0 with the reason.
int wav_read_header(WavPipe *w, long (*read)(void *, void *, size_t), void *ctx, char *why,
                    size_t n);

/// Converts up to `max` frames of the data that follows into `out`
/// (w->channels floats a frame), reading with `read`: the frames converted,
/// 0 at the end of the data, -1 on a read error.
long wav_read_frames(WavPipe *w, long (*read)(void *, void *, size_t), void *ctx, float *out,
                     long max);

struct Decoder {
  int kind;
  int rate;        // the source's sample rate
  int channels;    // the source's channels
  int64_t frames;  // sample frames the source holds, -1 when not known ahead
  // Each channel's speaker (SPK_*), all 0 when the file names none: the
  // order its format fixes for the count then holds (vorbis_order 1: Ogg
  // Vorbis's and Opus's, else WAV's and FLAC's).
  uint32_t speakers[DEC_MAX_CHANNELS];
  int vorbis_order;
  void *handle;  // the library's handle (SNDFILE*, mpg123_handle*)
  // ffmpeg: the child, the read end of its output and of its stderr, its WAV state
  pid_t child;
  int out_fd;
  int err_fd;
  WavPipe wav;
  char err_text[4096];  // what the program said on stderr (its last lines)
  size_t err_len;
  const std::atomic<int> *stop;  // when set and non-zero, a wait for the child gives up
  uint64_t heard_ns;             // when the child last wrote (the program's clock)
  const char *ended;             // why a wait gave up and ended the child, or null
};

/// The speaker of each of the decoder's channels: those the file names, else
/// those of the order its format fixes for the count (DEC_MAX_CHANNELS
/// entries, 0 past the channels).
const uint32_t *decoder_speaker_order(const Decoder &d);

/// Whether the ffmpeg program can be run (found on PATH); checked once.
int ffmpeg_available();
/// Tests: pretend the ffmpeg program is missing (1) or look again (0).
void ffmpeg_pretend_missing(int on);

/// Opens `path` with the decoder `kind`, reads its rate, channels and, with
/// `length` 1 and where the format says it, its length in sample frames (for
/// MPEG this scans the whole stream). Every wait on the ffmpeg program gives
/// up, ending and collecting the child, once `stop` (may be null) is set, an
/// end signal is pending (g_signal_pending) or the child has written nothing
/// for a minute (on the program's clock). 1, or 0 with the reason.
int decoder_open(Decoder *d, int kind, const char *path, int length, const std::atomic<int> *stop,
                 char *why, size_t n);

/// Opens a WAV stream already being written into the descriptor `fd` (read
/// as the ffmpeg program's output is; the decoder closes it), its length not
/// known ahead. 1, or 0 with the reason.
int decoder_open_wav_fd(Decoder *d, int fd, const std::atomic<int> *stop, char *why, size_t n);

/// Reads up to `max` frames into `out` (d->channels floats each): the frames
/// read, 0 at the end, -1 on a decoding error (reason in `why`).
long decoder_read(Decoder *d, float *out, long max, char *why, size_t n);

/// Closes the decoder; for ffmpeg, ends the child and collects it. With
/// `check` 1 and a child that failed, 0 with its message in `why`.
int decoder_close(Decoder *d, int check, char *why, size_t n);
