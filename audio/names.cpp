// Music by name.
#include "audio/names.h"

#include <strings.h>

#include <cstring>

// Compares the text after the last dot, whole, with a fixed list: "a.b.MP3" counts, "mp3" alone
// does not, nor "x.mp3/readme", where the dot belongs to a folder.
int audio_named_as_music(const char *name) {
  static const char *const ENDINGS[] = {
      "mp3",  "mp2", "mpa",  "mp1",  "flac", "fla", "ogg", "oga", "opus", "wav",
      "wave", "aif", "aiff", "aifc", "m4a",  "m4b", "mp4", "aac", "alac", "wma",
      "ape",  "wv",  "mka",  "webm", "ac3",  "au",  "caf", "dts", "mpc",  "tta",
  };
  const char *dot = strrchr(name, '.');
  if (!dot || strchr(dot, '/') || strchr(dot, '\\')) return 0;
  for (const char *e : ENDINGS)
    if (strcasecmp(dot + 1, e) == 0) return 1;
  return 0;
}
