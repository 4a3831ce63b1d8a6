// One MPEG audio frame header read alone: what the player's entry keeps of a
// stream (its first four bytes). libmpg123 reads headers only inside a
// stream, so the four fields are looked up here (the bit rates in mpeg.h),
// and the conversion's first header is built here too. With the names of
// formats and verdicts and the player's verdict on an MPEG stream, it is
// plain code that the program and the audio module both hold.
#include <cstdio>
#include <cstring>

#include "audio/mpeg.h"
#include "audio/probe.h"
#include "audio/probe_input.h"

namespace {

const long RATES[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

}  // namespace

int audio_from_header(const unsigned char head[4], uint64_t size, AudioProbe *p) {
  memset(p, 0, sizeof *p);
  p->size = size;
  const int vbits = head[1] >> 3 & 3, lbits = head[1] >> 1 & 3;
  const int br = head[2] >> 4, sr = head[2] >> 2 & 3;
  if (head[0] != 0xFF || (head[1] & 0xE0) != 0xE0 || vbits == 1 || lbits == 0 || br == 15 ||
      sr == 3) {
    p->verdict = VERDICT_NOT_AUDIO;
    snprintf(p->reason, sizeof p->reason, "not an MPEG audio stream");
    return 0;
  }
  p->format = AUDIO_MPEG;
  p->mpeg_version = vbits == 3 ? 1 : vbits == 2 ? 2 : MPEG_2_5;
  p->layer = 4 - lbits;
  p->rate = RATES[vbits == 3 ? 0 : vbits == 2 ? 1 : 2][sr];
  p->channels = (head[3] >> 6) == 3 ? 1 : 2;
  p->kbps = mpeg_kbps(p->mpeg_version, p->layer, br);
  p->max_kbps = p->kbps;
  p->free_format = br == 0;
  p->audio_end = size;
  p->first_header =
      (uint32_t)head[0] << 24 | (uint32_t)head[1] << 16 | (uint32_t)head[2] << 8 | head[3];
  if (p->kbps > 0) p->ms = (long long)(size * 8 / (uint64_t)p->kbps);
  judge_mpeg(p);
  return 1;
}

void mp3_frame_header(int kbps, int channels, unsigned char head[4], int mark) {
  head[0] = 0xFF;
  head[1] = 0xFB;  // MPEG-1 Layer III, no CRC
  head[2] = static_cast<unsigned char>(mpeg_kbps_index(1, 3, kbps) << 4);  // 44.1 kHz, no padding
  head[3] = channels == 1 ? 0xC4 : 0x44;  // the mode, the original bit
  if (mark != MP3_MARK_NONE) head[2] |= 0x01;
  if (mark == MP3_MARK_ALBUM) head[3] &= static_cast<unsigned char>(~0x04);
}

const char *audio_time_text(long long ms, char *buf, size_t n) {
  if (ms <= 0) {
    snprintf(buf, n, "-:--");
    return buf;
  }
  long long s = (ms + 500) / 1000;
  if (s >= 3600)
    snprintf(buf, n, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    snprintf(buf, n, "%lld:%02lld", s / 60, s % 60);
  return buf;
}

const char *audio_format_name(const AudioProbe *p, char *buf, size_t n) {
  static const char *const names[] = {"not audio", "MPEG", "FLAC", "Ogg Vorbis",
                                      "Ogg Opus",  "WAV",  "AIFF", "MP4"};
  const int f = p->format;
  const char *name = f >= 0 && f < (int)(sizeof names / sizeof names[0]) ? names[f] : "not audio";
  if (f == AUDIO_MPEG && p->layer >= 1 && p->layer <= 3) {
    static const char *const layers[] = {"I", "II", "III"};
    snprintf(buf, n, "MPEG-%s Layer %s",
             p->mpeg_version == MPEG_2_5 ? "2.5"
             : p->mpeg_version == 2      ? "2"
                                         : "1",
             layers[p->layer - 1]);
  } else {
    snprintf(buf, n, "%s", name);
  }
  return buf;
}

const char *audio_verdict_name(int verdict) {
  switch (verdict) {
    case VERDICT_PLAYS:
      return "plays";
    case VERDICT_CONVERT:
      return "convert";
    default:
      return "not audio";
  }
}

void judge_mpeg(AudioProbe *p) {
  char name[32];
  if (p->mpeg_version == MPEG_2_5) {
    snprintf(p->reason, sizeof p->reason, "%s is not played by the player",
             audio_format_name(p, name, sizeof name));
  } else if (p->layer == 1) {
    snprintf(p->reason, sizeof p->reason, "Layer I is not played by the player");
  } else if (p->free_format) {
    snprintf(p->reason, sizeof p->reason, "a free-format stream is not played by the player");
  } else if (p->max_kbps > PLAYER_MAX_KBPS) {
    if (p->vbr)
      snprintf(p->reason, sizeof p->reason, "frames of %i kbit/s are above what the player plays",
               p->max_kbps);
    else
      snprintf(p->reason, sizeof p->reason, "%i kbit/s is above what the player plays",
               p->max_kbps);
  } else {
    p->verdict = VERDICT_PLAYS;
    p->reason[0] = 0;
    return;
  }
  p->verdict = VERDICT_CONVERT;
}
