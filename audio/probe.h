// What a file holds as music: its container and codec, the stream's figures,
// where its audio frames lie between the tags, and whether the player plays
// it. The probe reads a PC file, or bytes in memory (a player file read
// back, a fuzz input); it never changes what it reads.
#pragma once

#include <cstddef>
#include <cstdint>

/// Container and codec.
enum AudioFormat {
  AUDIO_NONE = 0,  // not audio
  AUDIO_MPEG,      // MPEG-1, 2 or 2.5 audio, Layer I, II or III
  AUDIO_FLAC,
  AUDIO_VORBIS,  // Ogg Vorbis
  AUDIO_OPUS,    // Ogg Opus
  AUDIO_WAV,
  AUDIO_AIFF,
  AUDIO_MP4,  // MP4 / M4A: AAC or ALAC
};

/// What the player makes of it.
enum AudioVerdict {
  VERDICT_NOT_AUDIO = 0,  // no audio stream found
  VERDICT_PLAYS,          // MPEG-1/2 Layer II or III at 256 kbit/s or less, in sync
  VERDICT_CONVERT,        // audio the player cannot play as it is
};

/// The MPEG version as the probe counts it: 1, 2, or 25 for MPEG-2.5.
constexpr int MPEG_2_5 = 25;

/// The highest bit rate the player plays, kbit/s.
constexpr int PLAYER_MAX_KBPS = 256;

/// The stretches of other data (tags, junk) between the frames of an MPEG
/// stream that an upload leaves out; a stream broken up by more is converted.
constexpr int AUDIO_MAX_GAPS = 16;

/// One probe's result. Figures the file does not give are 0.
struct AudioProbe {
  int format;        // AUDIO_*
  int verdict;       // VERDICT_*
  int mpeg_version;  // MPEG: 1, 2 or MPEG_2_5; else 0
  int layer;         // MPEG: 1, 2 or 3; else 0
  long rate;         // samples per second
  int channels;
  int kbps;               // bit rate in kbit/s; the average for a variable one
  int max_kbps;           // MPEG: the highest frame bit rate
  int vbr;                // 1 when the bit rate varies from frame to frame
  int free_format;        // MPEG: 1 for a free-format stream (no bit rate index)
  long long ms;           // play time in milliseconds
  long long frames;       // MPEG: audio frames found
  uint64_t size;          // bytes of the whole input
  uint64_t audio_start;   // first byte of the audio (MPEG: after an ID3v2 tag)
  uint64_t audio_end;     // one past the last audio byte (MPEG: before APE,
                          // Lyrics3, ID3v1); the whole input for other formats
  uint32_t first_header;  // MPEG: the first frame's four header bytes, big-endian
  int begins_as_audio;    // 1 when the file begins as audio: its first bytes (after any
                          // ID3v2 tags) are its stream's first frame or its container's
                          // own, for MP4 one of audio
  int changes;            // MPEG: frames where the rate, version, layer or channel mode
                          // changes from the frame before (the stream is then converted)
  int gaps;               // MPEG: stretches of other data between its frames
  uint64_t gap_at[AUDIO_MAX_GAPS], gap_len[AUDIO_MAX_GAPS];  // the first of them
  char reason[128];  // why it does not play ("320 kbit/s is above what the
                     // player plays"); "" when it plays
};

/// Probes the PC file at the DOS path: 1, or 0 when it cannot be read or the
/// audio module cannot be loaded (the reason in `p->reason`). A file that is
/// not audio is read well: 1.
int audio_probe_file(const char *path, AudioProbe *p);
/// 1 when the audio module is loaded, or loads now; else 0 with the reason
/// (a probe then fails for every file, whatever it holds).
int audio_module_loads(char *why, size_t n);
/// Probes `n` bytes in memory (a player file read back): 1, or 0 when the
/// audio module cannot be loaded (the reason in `p->reason`).
int audio_probe_bytes(const unsigned char *data, size_t n, AudioProbe *p);

/// A file not named as music (`name`) is judged only when it begins as
/// audio: one that does not, whatever frames lie further on (a PDF or a
/// disk image holding a song), is made a probe of no audio, so that it
/// goes up byte for byte.
void audio_judge_by_name(AudioProbe *p, const char *name);

/// What a stored file's first frame header (the entry's property bytes, in
/// file order) and its size say: the stream's kind and figures, its play
/// time as the size at the header's bit rate. 1 when `head` is an MPEG audio
/// frame header, else 0 (and `p` says not audio).
int audio_from_header(const unsigned char head[4], uint64_t size, AudioProbe *p);

/// Play time as the screens show it: "3:45", "1:02:03"; "-:--" for none.
const char *audio_time_text(long long ms, char *buf, size_t n);

/// The part of the probed file that an upload sends, [*from, *from + *len):
/// the audio frames alone for a stream that plays (its tags stay on the PC;
/// the gaps inside it are left out too), every byte with `keep_tags` or for
/// anything else.
void audio_upload_range(const AudioProbe *p, int keep_tags, uint64_t *from, uint64_t *len);

/// The format's name as the program shows it ("MPEG-1 Layer III", "FLAC").
const char *audio_format_name(const AudioProbe *p, char *buf, size_t n);
/// The verdict's word: "plays", "convert", "not audio".
const char *audio_verdict_name(int verdict);
