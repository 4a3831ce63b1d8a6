// Fuzzes the probe and the strip: arbitrary bytes, probed in memory and as
// a PC file on a temporary drive. Both readings must agree to the byte; the
// audio lies inside the file; a stream that plays starts with the frame
// header the probe names, of MPEG-1 or 2, Layer II or III; the upload range
// lies inside the file. A broken property aborts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "audio/probe.h"
#include "fuzz/check.h"
#include "platform/test_support.h"

namespace {

struct Harness {
  TempDrive drive;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Harness h;
  AudioProbe mem, file;
  FUZZ_CHECK(audio_probe_bytes(data, size, &mem) == 1);
  h.drive.put("a.mp3", std::string_view((const char *)data, size));
  FUZZ_CHECK(audio_probe_file("c:/a.mp3", &file) == 1);
  FUZZ_CHECK(memcmp(&mem, &file, sizeof mem) == 0);

  const AudioProbe &p = mem;
  FUZZ_CHECK(p.size == size);
  FUZZ_CHECK(memchr(p.reason, 0, sizeof p.reason) != nullptr);
  FUZZ_CHECK(p.verdict == VERDICT_PLAYS || p.verdict == VERDICT_CONVERT ||
             p.verdict == VERDICT_NOT_AUDIO);
  FUZZ_CHECK((p.verdict == VERDICT_NOT_AUDIO) == (p.format == AUDIO_NONE));
  FUZZ_CHECK(p.audio_start <= p.audio_end && p.audio_end <= size);
  if (p.verdict == VERDICT_PLAYS) {
    FUZZ_CHECK(p.format == AUDIO_MPEG && p.reason[0] == 0);
    FUZZ_CHECK((p.mpeg_version == 1 || p.mpeg_version == 2) && (p.layer == 2 || p.layer == 3));
    FUZZ_CHECK(p.max_kbps > 0 && p.max_kbps <= PLAYER_MAX_KBPS && p.kbps <= p.max_kbps);
    FUZZ_CHECK(p.audio_end - p.audio_start >= 4);
    const uint8_t *h4 = data + p.audio_start;
    FUZZ_CHECK(((uint32_t)h4[0] << 24 | (uint32_t)h4[1] << 16 | (uint32_t)h4[2] << 8 | h4[3]) ==
               p.first_header);
    FUZZ_CHECK(h4[0] == 0xFF && (h4[1] & 0xE0) == 0xE0);
  } else {
    FUZZ_CHECK(p.reason[0] != 0);
  }
  uint64_t from = 0, len = 0;
  for (int keep = 0; keep < 2; keep++) {
    audio_upload_range(&p, keep, &from, &len);
    FUZZ_CHECK(from <= size && len <= size - from);
    if (keep || p.verdict != VERDICT_PLAYS) FUZZ_CHECK(from == 0 && len == size);
  }
  char name[32];
  audio_format_name(&p, name, sizeof name);
  return 0;
}
