// The audio module loaded once, on the first call that needs it.
#include "audio/libs.h"

#include <cstdio>
#include <mutex>

#include "audio/decode.h"
#include "audio/encode.h"
#include "audio/loudness.h"
#include "audio/probe.h"
#include "audio/resample.h"
#include "audio/tags.h"
#include "platform/module.h"

namespace {

std::once_flag g_once;
const AudioLibs *g_libs = nullptr;
char g_why[512];  // why it could not be loaded, said to every caller

void load() {
  void *sym = module_symbol(AUDIO_MODULE_FILE, AUDIO_LIBS_SYMBOL, g_why, sizeof g_why);
  if (!sym) return;
  const AudioLibs *t = static_cast<const AudioLibs *>(sym);
  if (t->version != AUDIO_LIBS_VERSION || t->probe_size != sizeof(AudioProbe) ||
      t->tags_size != sizeof(AudioTags) || t->decoder_size != sizeof(Decoder) ||
      t->encoder_size != sizeof(Mp3Encoder) || t->resampler_size != sizeof(Resampler) ||
      t->meter_size != sizeof(LoudnessMeter)) {
    snprintf(g_why, sizeof g_why,
             "the audio module %s belongs to another build of the program; reinstall it",
             AUDIO_MODULE_FILE);
    return;
  }
  g_libs = t;
}

}  // namespace

const AudioLibs *audio_libs(char *why, size_t n) {
  std::call_once(g_once, load);
  if (!g_libs && why && n) snprintf(why, n, "%s", g_why);
  return g_libs;
}
