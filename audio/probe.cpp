// The probe: format names and verdict words. The reading itself follows.
#include "audio/probe.h"

#include <cstdio>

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
