// Conversion on the way in: a PC file whose audio the player cannot play goes
// up as an MP3 made from it (audio/convert.h), under the source's name with
// ".mp3". One upload command (F5, put, sync) converts its files in one batch
// (Conversions): the files are estimated from their play times, those the
// command chooses are then measured (their converted sizes are known exactly
// from their lengths), the rate is chosen, then worker threads convert them ahead
// of the link while it sends; the link waits only for a file not done yet,
// showing which one converts and how far. Converted files are kept in the
// cache (audio/convcache.h), so that the same source is never converted twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/loudness.h"
#include "devicelink/source.h"

struct AudioProbe;

/// A command's conversion choices, read from its options: the rate (a
/// standard MPEG-1 rate from 32 to 256 kbit/s), or the highest at which the
/// batch fits; or no conversion at all (such files are refused).
struct ConvertChoice {
  int kbps = 128;
  bool fit = false;
  bool refuse = false;
  int level = 0;  // LevelRule: the loudness the converted copies are brought to
};

/// The loudness a levelled copy is brought to, and the true peak it keeps
/// under before it is encoded: half a dB under the -1 dBTP it must keep,
/// the room the encoder's own overshoot takes.
constexpr double LEVEL_TARGET_LUFS = -16.0;
constexpr double LEVEL_PEAK_DBTP = -1.5;

/// The folder of the song at DOS path `path`, by which an album is levelled.
std::string song_folder(const std::string &path);

/// Reads --level's value (off, track or album) as the option's setting and
/// into `c`: 1, or 0 with the reason.
int convert_parse_level(const char *arg, ConvertChoice *c, char *why, size_t n);

/// The choices before a command's options: the rate of the settings in
/// effect (the settings file's bitrate, or the default).
ConvertChoice convert_choice_from_settings();
/// Reads --bitrate's value, "N" or "fit", as the option's setting and into
/// `c`: 1, or 0 with the reason ("--bitrate takes 32, 40, ... 256 or fit").
int convert_parse_bitrate(const char *arg, ConvertChoice *c, char *why, size_t n);

/// The player name of a converted file: `name` with its extension (if any)
/// replaced by ".mp3".
std::string converted_name(const char *name);

/// The converted size at `kbps` of a source that plays `ms` milliseconds:
/// the size rule of the encoder on the play time taken to 44.1 kHz samples
/// (exact but where the play time's rounding crosses a frame), or -1 when
/// the play time is not known.
int64_t converted_size_estimate(long long ms, int kbps);

/// Called about every 20 ms while the link waits for the conversion of file
/// `name` (CP437), `fraction` done: 0 stops the batch's conversions.
using ConvWaitHook = int (*)(const char *name, double fraction);
/// Sets the wait hook (null: only end signals stop the wait).
void set_conversion_wait_hook(ConvWaitHook hook);

/// What the PC file at DOS path `path` (CP437 name `name`, probed `p`) would
/// become at `kbps`: 1 with "song.mp3, MPEG-1 Layer III, 44100 Hz, joint
/// stereo, 128 kbit/s, 3:45, 3600457 bytes" in `out` (the player name in
/// UTF-8), or 0 with the reason it cannot be converted.
int conversion_describe(const char *path, const char *name, const AudioProbe &p, int kbps,
                        char *out, size_t n);
/// Whether that file is damaged: 1 when it decodes to less (or more) than
/// its length says or fails part-way, with the reason ("decoding stopped at
/// 0:07 of 0:20 (lost sync)") in `why`; 0 when it decodes whole, cannot be
/// planned (conversion_describe says why) or an end signal stopped the check.
int conversion_damaged(const char *path, const char *name, const AudioProbe &p, char *why,
                       size_t n);

class Conversions;

/// One converted file as the link sends it. Its size is known before it is
/// converted: first as an estimate from the probe's play time, then, once
/// measured (the decoder opened), exactly; Start waits for the conversion
/// (its first bytes then become the entry's property bytes).
class ConvertedSource : public UploadSource {
 public:
  ConvertedSource(Conversions &owner, int index) : owner_(&owner), index_(index) {}
  ~ConvertedSource() override;
  int Start(char *why, size_t n) override;
  int Read(void *buf, size_t n, char *why, size_t why_n) override;
  int ConvertsAt() const override;
  void ConvertAt(int kbps) override;
  bool Measured() const override { return measured; }
  int Measure(char *why, size_t n) override;
  void Done() override;

  bool head_known = false;  // head holds the converted file's own first bytes
  bool measured = false;    // size and head come from the decoder (else from the probe)
  bool levelled = false;    // its loudness was changed: by `gain_db`
  double gain_db = 0;
  int64_t out_frames = -1;  // its length in samples at 44.1 kHz, -1 when not known ahead
  int channels = 2;         // the MP3's: 1 (mono) or 2

 private:
  friend class Conversions;
  Conversions *owner_;
  int index_;
  int kbps_ = 0;           // its rate: the batch's, or its own once given
  bool own_rate_ = false;  // its own: the batch's rate no longer sets it
  int mark_ = 0;           // Mp3Mark of its headers
  bool ready_ = false;
  FILE *f_ = nullptr;
  std::vector<uint8_t> mem_;
  size_t pos_ = 0;
};

struct ConvBatch;
struct ConvOutput;

/// One command's batch of conversions and its rate: made by the command
/// (F5, put, sync) and ended with it. While it lives an end signal stops its
/// workers at once; its end stops what still converts and removes
/// unfinished files.
class Conversions {
 public:
  /// A batch at `kbps` whose copies the command brings to the loudness
  /// `level` (LevelRule) asks, once set_level has measured them.
  explicit Conversions(int kbps, int level = 0);
  ~Conversions();
  Conversions(const Conversions &) = delete;
  Conversions &operator=(const Conversions &) = delete;

  /// Adds the PC file at DOS path `path`, probed as `p`, to be sent under
  /// converted_name(`name`) (`name`: its CP437 name): its source, its size
  /// estimated from the probe at the batch's rate (no decoder is opened), or
  /// null with the reason ("x.m4a: the converter does not read this
  /// format"; the kept reason of one found damaged before, as it stands:
  /// "x.flac: decoding stopped at 0:02 of 0:20 (lost sync)") in `why`.
  std::shared_ptr<ConvertedSource> add(const char *path, const char *name, const AudioProbe &p,
                                       char *why, size_t n);
  /// Measures `s` exactly (its decoder opened). A file whose length no
  /// header gives is converted now, or, when the batch levels its copies,
  /// decoded to measure its loudness, which counts its length too: its one
  /// conversion is then the levelled one. 1, or 0 with the reason ("x.flac
  /// cannot be decoded: ...").
  int measure(ConvertedSource &s, char *why, size_t n);
  /// Files added.
  int count() const;
  /// The rate set.
  int rate() const { return kbps_; }
  /// Sets the rate of every converted file: each source's figures follow.
  void set_rate(int kbps);
  /// Sets the rate of `s` alone, from now on (0: the batch's again): its
  /// figures follow.
  void set_rate_of(ConvertedSource &s, int kbps);
  /// Brings the files not left out to the loudness `level` (LevelRule) asks
  /// once: each measured (audio_loudness) and given its gain, each on its
  /// own (track) or each the one gain of the songs of its folder (album),
  /// lowered where a true peak would pass LEVEL_PEAK_DBTP.
  void set_level(int level);
  /// Starts the conversions of the measured files not left out (once the
  /// room is checked and the rate chosen).
  void start();
  /// Stops every conversion at once (Esc); waits then fail.
  void stop();
  /// 1 once the conversions were stopped (Esc, a signal).
  int stopped() const;
  /// Which file converts now and how far, for a progress line: its name
  /// (CP437) or "" when none does.
  std::string now(double *fraction);

 private:
  friend class ConvertedSource;
  struct File {
    std::string name;                   // CP437, as waits and progress lines name it
    std::string path;                   // the DOS path
    std::string host;                   // the host path
    int kind;                           // its decoder
    ConvertedSource *source = nullptr;  // while it lives
    bool measured = false;              // `loud` holds its loudness
    SongLoudness loud{};
  };
  ConvBatch *batch();
  int loudness(File &f, int true_peak, char *why, size_t n);
  void figures(ConvertedSource &s);
  void end();

  ConvBatch *batch_ = nullptr;
  int kbps_;
  int level_;
  bool started_ = false;
  bool levelled_ = false;
  std::vector<File> files_;  // by batch index
};
