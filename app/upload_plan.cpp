// The upload's plan for one file.
#include "app/upload_plan.h"

#include <cstdio>
#include <cstring>

#include "audio/convert.h"
#include "audio/libindex.h"
#include "audio/names.h"
#include "platform/dos.h"

namespace {

// A macOS AppleDouble file: "._NAME", the Finder's data of NAME, which a Mac
// leaves beside every file it writes to a disk of another system. Holding
// no audio, it is no song of its folder whatever its name ends in.
bool apple_double(const char *file, const AudioProbe &a) {
  return strncmp(dos::last_part(file), "._", 2) == 0 && a.verdict == VERDICT_NOT_AUDIO;
}

}  // namespace

bool upload_converts(const AudioProbe &p, const char *name) {
  return p.verdict == VERDICT_CONVERT ||
         (p.verdict == VERDICT_NOT_AUDIO && convert_kind_for(&p, name) >= 0);
}

std::vector<std::pair<int64_t, int64_t>> upload_gaps(const UploadPlan &p) {
  std::vector<std::pair<int64_t, int64_t>> v;
  if (p.kind != UPLOAD_AUDIO || p.length < 0) return v;
  for (int k = 0; k < p.probe.gaps && k < AUDIO_MAX_GAPS; k++)
    v.push_back({(int64_t)p.probe.gap_at[k], (int64_t)p.probe.gap_len[k]});
  return v;
}

void plan_upload(const char *path, const char *file, bool keep_tags, UploadPlan *p) {
  memset(p, 0, sizeof *p);
  p->kind = UPLOAD_BYTES;
  p->length = -1;
  // A file that cannot be read is music by its name alone.
  p->music = audio_named_as_music(file) != 0;
  if (!audio_probe_file(path, &p->probe)) {
    // Without the audio module no song can be judged: not one goes as it is.
    char why[256];
    if (p->music && !audio_module_loads(why, sizeof why)) {
      p->kind = UPLOAD_UNPROBED;
      snprintf(p->why, sizeof p->why, "%s: %s", file, why);
    }
    return;
  }
  audio_judge_by_name(&p->probe, file);
  const AudioProbe &a = p->probe;
  const bool music = p->music || a.format != AUDIO_NONE;
  // Not a song of a folder; named alone, it is judged as any file named as music.
  p->music = music && !apple_double(file, a);
  if (!music) return;
  p->converts = upload_converts(a, file);
  // Found damaged before, as it stands: a conversion would fail it again.
  char damaged[256];
  if (p->converts && library_damaged(path, damaged, sizeof damaged)) {
    p->damaged = true;
    snprintf(p->why, sizeof p->why, "%s: %s", file, damaged);
  }
  switch (a.verdict) {
    case VERDICT_PLAYS:
      p->kind = UPLOAD_AUDIO;
      if (!keep_tags) {
        uint64_t from = 0, len = 0;
        audio_upload_range(&a, 0, &from, &len);
        p->offset = (int64_t)from;
        p->length = (int64_t)len;
      }
      return;
    case VERDICT_CONVERT:
      p->kind = UPLOAD_CONVERT;
      if (!p->damaged) snprintf(p->why, sizeof p->why, "%s: %s", file, a.reason);
      return;
    default:
      p->kind = UPLOAD_NOT_AUDIO;
      if (!p->damaged) snprintf(p->why, sizeof p->why, "%s is not an MPEG audio stream", file);
      return;
  }
}
