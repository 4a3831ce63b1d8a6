// A song's loudness: its EBU R128 integrated loudness and its peak, measured
// on the audio its decoder gives, at the source's own rate and channels (the
// true peak with libebur128: loudness_lib.cpp, through the audio module).
// Kept in the library index, so a file is measured once while it stays as
// it is.
#pragma once

#include <cstddef>
#include <cstdint>

/// What is said of silence: below the gate of the integrated loudness
/// (-70 LUFS) a song has no loudness to bring anywhere, and a peak that low
/// is none either. Values are never below it, so that none is infinite.
constexpr double LOUDNESS_FLOOR = -120.0;

struct SongLoudness {
  double lufs;     // integrated loudness, LUFS (LOUDNESS_FLOOR for silence)
  double peak_db;  // true peak, dBTP (LOUDNESS_FLOOR for silence); see `true_peak`
  int64_t frames;  // sample frames measured, at the source's rate
  int rate;        // the source's rate
  int true_peak;   // 1: `peak_db` is the true peak; 0: the highest sample's, dBFS
};

struct LoudnessGate;

/// The meter: one source's audio, chunk by chunk. Its integrated loudness
/// (K-weighted, gated in 400 ms blocks) and sample peak are measured here, in
/// one pass over the floats; its true peak, when asked, by libebur128 in the
/// module (four times oversampled, several times the work of the rest), given
/// only the frames near the highest samples, which hold it.
struct LoudnessMeter {
  void *st;            // ebur128_state* of the true peak, null when it is not asked
  LoudnessGate *gate;  // the loudness and the sample peak
  int channels;
  int true_peak;  // 1: it measures the true peak, 0: the sample peak
};

/// What of the peak a meter or audio_loudness measures when its `true_peak`
/// is 2: the sample peak now, the frames near it kept a while, so that the
/// true peak asked next needs no second decode (loudness_forget_kept).
constexpr int LOUDNESS_PEAK_FIRST = 2;

/// Opens a meter for `channels` (1 .. 8) at `rate`, whose speakers are
/// `speakers` (SPK_*, one a channel; null: WAV's order for the count), of
/// the true peak (`true_peak` 1) or the sample peak (0, or
/// LOUDNESS_PEAK_FIRST). 1, or 0 with the reason.
int loudness_open(LoudnessMeter *m, int channels, int rate, const uint32_t *speakers, int true_peak,
                  char *why, size_t n);
/// Adds `frames` frames of interleaved floats. 1, or 0 with the reason.
int loudness_add(LoudnessMeter *m, const float *pcm, long frames, char *why, size_t n);
/// The loudness and the peak of all added so far (clamped to LOUDNESS_FLOOR).
void loudness_result(LoudnessMeter *m, double *lufs, double *peak_db);
void loudness_close(LoudnessMeter *m);

/// The loudness of the PC file at DOS path `path`, decoded by `kind`
/// (DecoderKind, convert_kind_for's choice), its peak the true peak when
/// `true_peak` is 1, else (at less cost) the sample peak or, when known
/// already, the true one: from the library index when it holds the file as
/// it stands, else measured (and kept there). At LOUDNESS_PEAK_FIRST the
/// measure keeps the frames near the peak a while, so that the true peak,
/// asked next, is found without decoding the file again. 1, or 0 with the reason.
int audio_loudness(const char *path, int kind, int true_peak, SongLoudness *out, char *why,
                   size_t n);
/// Lets go of the frames kept for true peaks that were not asked.
void loudness_forget_kept();

/// The loudness of the PC file at DOS path `path` as the library index
/// holds it, measuring nothing: 1 when the index knows the file as it
/// stands and its loudness (its peak the true one or the sample peak, as
/// its `true_peak` says), else 0.
int audio_loudness_known(const char *path, SongLoudness *out);

/// How far a true peak can pass the sample peak of the same audio: the
/// interpolator's gain (see loudness.cpp: 1.864 four times over, 2.307
/// twice over), so 7.27 dB covers every rate. While only the sample peak
/// is known, the gain's limit takes it that far up; where that would pass
/// the limit, the true peak is measured.
constexpr double LOUDNESS_INTERSAMPLE_DB = 7.27;

/// The loudness of songs played one after another (an album): the mean of
/// their power weighted by their length, in LUFS (LOUDNESS_FLOOR when all
/// are silent). The mean of the songs' gated loudness, not a gating of the
/// whole: within a few tenths of a LU of it for the songs of one album.
double album_loudness(const SongLoudness *songs, size_t count);

/// "-9.8 LUFS, peak +0.4 dBTP" ("silent" for silence; "sample peak -3.5
/// dBFS" where only the sample peak is known) into `out`.
void loudness_text(const SongLoudness &l, char *out, size_t n);
