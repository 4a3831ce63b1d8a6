// Fuzzes the converter's glue: the WAV stream the ffmpeg program writes,
// with any header and any length, through fold, resampler and encoder. The
// first four bytes choose the bit rate and the planned length (none, or up to
// 65535 frames); the rest is the stream. A stream accepted converts to MPEG-1
// Layer III frames only, exactly as long as planned when there was a plan, and
// says as much as it wrote. A broken property aborts.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/convert.h"
#include "audio/decode.h"
#include "audio/encode.h"
#include "fuzz/check.h"

namespace {

int collect(void *ctx, const unsigned char *p, size_t n) {
  auto *v = static_cast<std::vector<unsigned char> *>(ctx);
  v->insert(v->end(), p, p + n);
  return 1;
}

// Walks the frames: every byte in a frame of the rate asked for.
bool frames_only(const std::vector<unsigned char> &b, int kbps) {
  size_t at = 0;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF || b[at + 1] != 0xFB || (b[at + 2] & 0x0C) != 0) return false;
    int bi = b[at + 2] >> 4;
    static const int rates[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                  112, 128, 160, 192, 224, 256, 320, 0};
    if (rates[bi] != kbps) return false;
    at += static_cast<size_t>(144000 * kbps / 44100 + ((b[at + 2] >> 1) & 1));
  }
  return at == b.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4 || size > 4 + 16384) return 0;
  const int kbps = mp3_rates[data[0] % mp3_rate_count];
  const bool planned = data[1] & 1;
  const int64_t length = data[2] | (data[3] << 8);
  int fd = memfd_create("wav", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data + 4, size - 4) != static_cast<ssize_t>(size - 4) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return 0;
  }
  Decoder d;
  char why[256];
  if (!decoder_open_wav_fd(&d, fd, nullptr, why, sizeof why)) {
    FUZZ_CHECK(why[0] != 0);
    return 0;
  }
  FUZZ_CHECK(d.channels >= 1 && d.channels <= DEC_MAX_CHANNELS);
  FUZZ_CHECK(d.rate >= DEC_MIN_RATE && d.rate <= DEC_MAX_RATE);
  ConvPlan p{};
  p.kind = DEC_FFMPEG;
  p.kbps = kbps;
  p.rate = d.rate;
  p.channels = d.channels;
  p.out_channels = d.channels == 1 ? 1 : 2;
  p.src_frames = planned ? length : -1;
  p.out_frames = planned ? resampled_frames(length, d.rate) : -1;
  p.size = planned ? mp3_size_for(p.out_frames, kbps) : -1;
  std::vector<unsigned char> out;
  int64_t bytes = -1;
  int ok =
      convert_decoded(&d, p, ConvSink{collect, &out}, nullptr, nullptr, &bytes, why, sizeof why);
  if (!ok) {
    FUZZ_CHECK(why[0] != 0);
    return 0;
  }
  FUZZ_CHECK(bytes == static_cast<int64_t>(out.size()));
  if (planned) FUZZ_CHECK(bytes == p.size);
  FUZZ_CHECK(frames_only(out, kbps));
  return 0;
}
