// The audio libraries' side of this folder: the calls that reach libmpg123,
// TagLib, libsndfile, LAME, libsoxr and libebur128 live in the *_lib.cpp files, built
// into the module zuna-audio.so, and the rest of the folder reaches them
// through the module's one table. The programs start without the libraries
// (loading the 18 of the first four cost a start about 2.5 ms; libsoxr
// brings two more, itself and libgomp; libebur128 one) and load the module
// the first time a file is probed, tagged, decoded, resampled, measured or
// encoded. Inside audio/ only.
#pragma once

#include <cstddef>
#include <cstdint>

struct AudioProbe;
struct AudioTags;
struct Decoder;
struct LoudnessMeter;
struct Mp3Encoder;
struct ProbeInput;
struct Resampler;

/// Raised whenever the table or a struct it passes changes. The structs
/// hold plain data only (no std::string, no container: module_lib.cpp
/// asserts it), so that a module of this version whose struct sizes match
/// lays them out as the program does, whatever C++ library it was built
/// against.
constexpr int AUDIO_LIBS_VERSION = 8;

/// The module's file, and the name of its table.
constexpr const char *AUDIO_MODULE_FILE = "zuna-audio.so";
constexpr const char *AUDIO_LIBS_SYMBOL = "zuna_audio_libs";

struct AudioLibs {
  // What the module was built with: a module of another build is refused.
  int version;
  size_t probe_size, tags_size, decoder_size, encoder_size, resampler_size, meter_size;

  /// probe.h's probe of an input already open: always 1.
  int (*probe)(const ProbeInput *in, AudioProbe *p);
  /// tags.h's read of an input already open: 1 when it holds a tag.
  int (*read_tags)(const ProbeInput *in, AudioTags *t);

  /// Opens the host file `path` with libsndfile (DEC_SNDFILE) or libmpg123
  /// (DEC_MPG123, DEC_MPEG_PARTS) into `d` (started empty): its handle, rate, channels and,
  /// with `length` 1, its length. 1, or 0 with the reason.
  int (*decoder_open)(Decoder *d, const char *path, int length, char *why, size_t n);
  /// decode.h's read and close for those two kinds.
  long (*decoder_read)(Decoder *d, float *out, long max, char *why, size_t n);
  void (*decoder_close)(Decoder *d);
  /// The length in sample frames at `rate` that TagLib reads from the
  /// container of the host file `path`, -1 when it gives none.
  int64_t (*container_frames)(const char *path, int rate);

  /// encode.h's encoder.
  int (*encoder_open)(Mp3Encoder *e, int channels, int kbps, char *why, size_t n);
  long (*encoder_encode)(Mp3Encoder *e, const float *pcm, long frames, unsigned char *out,
                         size_t cap);
  long (*encoder_flush)(Mp3Encoder *e, unsigned char *out, size_t cap);
  void (*encoder_close)(Mp3Encoder *e);

  /// resample.h's resampler.
  int (*resampler_open)(Resampler *r, int channels, int in_rate, char *why, size_t n);
  long (*resampler_process)(Resampler *r, const float *in, long frames, long *used, float *out,
                            long max, char *why, size_t n);
  void (*resampler_close)(Resampler *r);

  /// loudness.h's meter's true peak, into its `st`: the highest of its
  /// channels' true peaks (linear) of all added so far.
  int (*true_peak_open)(LoudnessMeter *m, int channels, int rate, char *why, size_t n);
  int (*true_peak_add)(LoudnessMeter *m, const float *pcm, long frames, char *why, size_t n);
  double (*true_peak_result)(LoudnessMeter *m);
  void (*true_peak_close)(LoudnessMeter *m);
};

/// The table, the module loaded on the first call (from any thread). Null
/// when it cannot be loaded, with the reason in `why` (when not null); each
/// later call says the same.
const AudioLibs *audio_libs(char *why, size_t n);

// The module's own functions, which fill its table (*_lib.cpp).
int lib_probe(const ProbeInput *in, AudioProbe *p);
int lib_read_tags(const ProbeInput *in, AudioTags *t);
int lib_decoder_open(Decoder *d, const char *path, int length, char *why, size_t n);
long lib_decoder_read(Decoder *d, float *out, long max, char *why, size_t n);
void lib_decoder_close(Decoder *d);
int64_t lib_container_frames(const char *path, int rate);
int lib_encoder_open(Mp3Encoder *e, int channels, int kbps, char *why, size_t n);
long lib_encoder_encode(Mp3Encoder *e, const float *pcm, long frames, unsigned char *out,
                        size_t cap);
long lib_encoder_flush(Mp3Encoder *e, unsigned char *out, size_t cap);
void lib_encoder_close(Mp3Encoder *e);
int lib_resampler_open(Resampler *r, int channels, int in_rate, char *why, size_t n);
long lib_resampler_process(Resampler *r, const float *in, long frames, long *used, float *out,
                           long max, char *why, size_t n);
void lib_resampler_close(Resampler *r);
int lib_true_peak_open(LoudnessMeter *m, int channels, int rate, char *why, size_t n);
int lib_true_peak_add(LoudnessMeter *m, const float *pcm, long frames, char *why, size_t n);
double lib_true_peak_result(LoudnessMeter *m);
void lib_true_peak_close(LoudnessMeter *m);
