// Conversion on the way in: a PC file whose audio the player cannot play goes
// up as an MP3 made from it (audio/convert.h), under the source's name with
// ".mp3". One upload command (F5, put, sync) converts its files in one batch:
// the files are measured first (their converted sizes are known exactly from
// their lengths), the rate is chosen, then worker threads convert them ahead
// of the link while it sends; the link waits only for a file not done yet,
// showing which one converts and how far. Converted files are kept in the
// cache (audio/convcache.h), so that the same source is never converted twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "devicelink/source.h"

struct AudioProbe;

/// The command's conversion choices: the rate (a standard MPEG-1 rate from
/// 32 to 256 kbit/s), or the highest at which the batch fits; or no
/// conversion at all (such files are refused).
struct ConvertChoice {
  int kbps = 128;
  bool fit = false;
  bool refuse = false;
};
extern ConvertChoice g_convert;

/// Reads --bitrate's value, "N" or "fit", into g_convert: 1, or 0 with the
/// reason ("--bitrate takes 32, 40, ... 256 or fit").
int convert_parse_bitrate(const char *arg, char *why, size_t n);

/// The player name of a converted file: `name` with its extension (if any)
/// replaced by ".mp3".
std::string converted_name(const char *name);

/// Called about every 20 ms while the link waits for the conversion of file
/// `name` (CP437), `fraction` done: 0 stops the batch's conversions.
using ConvWaitHook = int (*)(const char *name, double fraction);
/// Sets the wait hook (null: only end signals stop the wait).
void set_conversion_wait_hook(ConvWaitHook hook);

/// What the PC file at DOS path `path` (CP437 name `name`, probed `p`) would
/// become at `kbps`: 1 with "song.mp3, MPEG-1 Layer III, 44100 Hz, joint
/// stereo, 128 kbit/s, 3:45, 3600457 bytes" in `out`, or 0 with the reason it
/// cannot be converted.
int conversion_describe(const char *path, const char *name, const AudioProbe &p, int kbps,
                        char *out, size_t n);

/// One converted file as the link sends it. Its size is known before it is
/// converted; Start waits for the conversion (its first bytes then become the
/// entry's property bytes).
class ConvertedSource : public UploadSource {
 public:
  ~ConvertedSource() override;
  int Start(char *why, size_t n) override;
  int Read(void *buf, size_t n, char *why, size_t why_n) override;

  int index = -1;           // in the command's batch
  bool head_known = false;  // head holds the converted file's own first bytes
  int64_t out_frames = -1;  // its length in samples at 44.1 kHz, -1 when not known ahead
  int channels = 2;         // the MP3's: 1 (mono) or 2

 private:
  bool ready_ = false;
  FILE *f_ = nullptr;
  std::vector<uint8_t> mem_;
  size_t pos_ = 0;
};

/// Adds the PC file at DOS path `path`, probed as `p`, to the command's
/// batch, to be sent under converted_name(`name`) (`name`: its CP437 name):
/// its source, measured at the command's rate, or null with the reason
/// ("x.m4a: needs the ffmpeg program ...") in `why`.
std::shared_ptr<ConvertedSource> conversion_add(const char *path, const char *name,
                                                const AudioProbe &p, char *why, size_t n);
/// Files the command's batch holds.
int conversion_count();
/// Sets the rate of every converted file of the batch: their sizes change.
void conversion_set_rate(int kbps);
/// The rate set.
int conversion_rate();
/// Leaves `src` out of the conversions (a file the command does not send after all).
void conversion_skip(const ConvertedSource &src);
/// Starts the conversions (once the room is checked and the rate chosen).
void conversion_start();
/// Stops every conversion of the batch at once (Esc); waits then fail.
void conversion_stop();
/// Says that `src` has been sent or given up.
void conversion_sent(const ConvertedSource &src);
/// 1 once the batch's conversions were stopped (Esc, a signal).
int conversion_stopped();
/// Which file converts now and how far, for a progress line: its name
/// (CP437) or "" when none does.
std::string conversion_now(double *fraction);
/// Ends the command's batch: stops what still converts, removes unfinished files.
void conversion_end();
