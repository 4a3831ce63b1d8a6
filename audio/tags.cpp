// Tags: the file opened here, read by TagLib in the audio module.
#include "audio/tags.h"

#include <cstring>
#include <string>

#include "audio/libindex.h"
#include "audio/libs.h"
#include "audio/probe_input.h"

namespace {
constexpr uint64_t TAG_READ_LIMIT = 32u << 20;
}  // namespace

int audio_read_tags(const char *path, AudioTags *t) {
  std::string host;
  SongKey key;
  SongFacts facts;
  const int indexed = library_find(path, &host, &key, &facts);
  if (indexed && (facts.has & FACT_TAGS) && audio_libs(nullptr, 0)) {
    *t = facts.tags;
    return facts.tagged;
  }
  memset(t, 0, sizeof *t);
  ProbeInput in;
  char why[256];
  if (!input_open(path, &in, why, sizeof why)) return 0;
  // TagLib looks for a stream's first frame and an ID3v2 tag through the
  // whole of a file that holds none (minutes for a disk image of 4 GB):
  // what it may read is bounded, far above the tags of any song.
  in.buf->budget = TAG_READ_LIMIT;
  const AudioLibs *libs = audio_libs(why, sizeof why);
  int ok = libs && libs->read_tags(&in, t);
  // Kept when the tags were read (or found missing) in the file as it stood.
  if (libs && indexed && in.size == key.size) {
    facts.tags = *t;
    facts.tagged = ok;
    facts.has |= FACT_TAGS;
    library_keep(host, key, facts);
  }
  input_close(&in);
  return ok;
}
