// The probe's way in: the file opened here, its bytes probed in the audio
// module (probe_lib.cpp), and what an upload keeps of it.
#include "audio/probe.h"

#include <errno.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "audio/libindex.h"
#include "audio/libs.h"
#include "audio/names.h"
#include "audio/probe_input.h"
#include "platform/dos.h"
#include "platform/process.h"

namespace {

// One buffer kept for each thread: the programs hand blocks of 64 KB and
// more back to the system when freed, which would make a new one cost a
// map, its pages' first touch and an unmap for every file probed.
struct SpareBuffer {
  std::unique_ptr<ProbeBuffer> buf;
};
thread_local SpareBuffer t_spare;

ProbeBuffer *take_buffer() {
  return t_spare.buf ? t_spare.buf.release() : new ProbeBuffer;
}

void give_back(ProbeBuffer *b) {
  if (!t_spare.buf)
    t_spare.buf.reset(b);
  else
    delete b;
}

}  // namespace

int input_open(const char *path, ProbeInput *in, char *why, size_t n) {
  in->mem = nullptr;
  in->size = 0;
  in->buf = nullptr;
  in->stop = nullptr;
  in->f = dos::fopen(path, "rb");
  if (!in->f) {
    // The reason alone: the caller names the file as its user knows it.
    const int err = errno;
    dos::stat_t st;
    if (dos::stat(path, &st) == 0 && (st.st_attrib & dos::FA_SYSTEM))
      snprintf(why, n, "not a plain file (a device, a FIFO or a socket)");
    else
      snprintf(why, n, "cannot be opened: %s", strerror(err));
    return 0;
  }
  // The stream's own buffer would be dropped by every seek: reads go
  // through the input's.
  setvbuf(in->f, nullptr, _IONBF, 0);
  dos::stat_t st;
  if (dos::fstat(in->f, &st) != 0 || st.st_size < 0) {
    snprintf(why, n, "cannot read the size of '%s'", path);
    input_close(in);
    return 0;
  }
  in->size = (uint64_t)st.st_size;
  in->buf = take_buffer();
  in->buf->at = 0;
  in->buf->len = 0;
  in->buf->pos = 0;
  in->buf->budget = UINT64_MAX;
  // An end signal ends a long read (a probe or TagLib's search of a big
  // file) at its next block: what was found so far is no verdict, and the
  // caller ends the command.
  in->stop = &g_signal_pending;
  return 1;
}

void input_close(ProbeInput *in) {
  if (in->f) fclose(in->f);
  in->f = nullptr;
  give_back(in->buf);
  in->buf = nullptr;
}

namespace {

// The probe in the module, or 0 with the reason when it cannot be loaded.
int probe_by_module(const ProbeInput *in, AudioProbe *p) {
  char why[sizeof p->reason];
  const AudioLibs *libs = audio_libs(why, sizeof why);
  if (libs) return libs->probe(in, p);
  memset(p, 0, sizeof *p);
  p->size = in->size;
  snprintf(p->reason, sizeof p->reason, "%s", why);
  return 0;
}

}  // namespace

int audio_module_loads(char *why, size_t n) {
  return audio_libs(why, n) != nullptr;
}

int audio_probe_bytes(const unsigned char *data, size_t n, AudioProbe *p) {
  ProbeInput in = {nullptr, data, data ? (uint64_t)n : 0, nullptr, nullptr};
  return probe_by_module(&in, p);
}

int audio_probe_file(const char *path, AudioProbe *p) {
  std::string host;
  SongKey key;
  SongFacts facts;
  const int indexed = library_find(path, &host, &key, &facts);
  // Without the module no file is judged, known or not.
  if (indexed && (facts.has & FACT_PROBE) && audio_libs(nullptr, 0)) {
    *p = facts.probe;
    return 1;
  }
  ProbeInput in;
  char why[sizeof p->reason];
  if (!input_open(path, &in, why, sizeof why)) {
    memset(p, 0, sizeof *p);
    snprintf(p->reason, sizeof p->reason, "%s", why);
    return 0;
  }
  int ok = probe_by_module(&in, p);
  if (ok && *in.stop) {
    // Stopped part-way: no verdict.
    memset(p, 0, sizeof *p);
    snprintf(p->reason, sizeof p->reason, "stopped");
    ok = 0;
  }
  input_close(&in);
  // Kept unless the file changed since its status was taken.
  if (ok && indexed && p->size == key.size) {
    facts.probe = *p;
    facts.has |= FACT_PROBE;
    library_keep(host, key, facts);
  }
  return ok;
}

void audio_judge_by_name(AudioProbe *p, const char *name) {
  if (p->format == AUDIO_NONE || p->begins_as_audio || audio_named_as_music(name)) return;
  const uint64_t size = p->size;
  memset(p, 0, sizeof *p);
  p->size = size;
  p->audio_end = size;
  snprintf(p->reason, sizeof p->reason, "no audio at its start, and not named as music");
}

// The bounds are checked first, so the unsigned subtraction cannot wrap: audio from 2048 to 50000
// gives a length of 47952.
void audio_upload_range(const AudioProbe *p, int keep_tags, uint64_t *from, uint64_t *len) {
  if (!keep_tags && p->verdict == VERDICT_PLAYS && p->audio_start <= p->audio_end &&
      p->audio_end <= p->size) {
    *from = p->audio_start;
    *len = p->audio_end - p->audio_start;
  } else {
    *from = 0;
    *len = p->size;
  }
}
