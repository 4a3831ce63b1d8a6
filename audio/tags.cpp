// Tags: the file opened here, read by TagLib in the audio module.
#include "audio/tags.h"

#include <cstring>

#include "audio/libs.h"
#include "audio/probe_input.h"

int audio_read_tags(const char *path, AudioTags *t) {
  memset(t, 0, sizeof *t);
  ProbeInput in;
  char why[256];
  if (!input_open(path, &in, why, sizeof why)) return 0;
  const AudioLibs *libs = audio_libs(why, sizeof why);
  int ok = libs && libs->read_tags(&in, t);
  input_close(&in);
  return ok;
}
