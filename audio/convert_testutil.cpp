/*
 * Makes the audio that the conversion tests feed in and examines the MP3 that comes out. A
 * repeatable signal is computed in memory and written through libsndfile or LAME, the writers
 * returning 1 only when the whole file was written. The walk goes the other way: it steps through
 * an MP3 from frame header to frame header and sums up what it found, without decoding any sound.
 */
#include "audio/convert_testutil.h"

#include <lame/lame.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>

std::vector<float> test_signal(int rate, int channels, int64_t frames) {
  std::vector<float> v(static_cast<size_t>(frames * channels));
  // A fixed start makes the noise, and so the file, the same on every run. The generator relies on
  // unsigned arithmetic wrapping at 32 bits.
  uint32_t seed = 12345;
  for (int64_t i = 0; i < frames; i++)
    for (int c = 0; c < channels; c++) {
      seed = seed * 1664525u + 1013904223u;
      // The upper 24 bits give 0 up to just below 1, hence noise within 0.025 either way. With the
      // tone's 0.4 the peak stays under 0.43, clear of clipping.
      const double noise = (static_cast<double>(seed >> 8) / (1u << 24) - 0.5) * 0.05;
      // Each channel has its own pitch, 220, 443, 666 Hz and so on, so that channels are not
      // copies of one another.
      const double f = 220.0 * (c + 1) + 3.0 * c;
      v[static_cast<size_t>(i * channels + c)] =
          static_cast<float>(0.4 * std::sin(2 * M_PI * f * static_cast<double>(i) / rate) + noise);
    }
  return v;
}

int write_sndfile(const std::string &path, const char *format, int rate, int channels,
                  int64_t frames) {
  return write_samples(path, format, rate, channels, test_signal(rate, channels, frames));
}

int write_samples(const std::string &path, const char *format, int rate, int channels,
                  const std::vector<float> &v) {
  // v is interleaved, so its length is divided by the channels, which must not be 0; samples that
  // do not fill a last frame are not written.
  const sf_count_t frames = static_cast<sf_count_t>(v.size() / static_cast<size_t>(channels));
  SF_INFO info;
  memset(&info, 0, sizeof info);
  info.samplerate = rate;
  info.channels = channels;
  const std::string f = format;
  if (f == "wav")
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  else if (f == "wav16")
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  else if (f == "flac")
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  else if (f == "aiff")
    info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  else if (f == "ogg")
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  else
    return 0;
  SNDFILE *sf = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!sf) return 0;
  // sf_writef_float counts frames where sf_write_float counts single samples, so the result can be
  // compared with `frames` directly.
  sf_count_t k = sf_writef_float(sf, v.data(), frames);
  sf_close(sf);
  return k == frames;
}

int write_mp3(const std::string &path, int rate, int channels, int64_t frames, int kbps) {
  lame_t g = lame_init();
  lame_set_in_samplerate(g, rate);
  // The same rate in and out keeps LAME from resampling; 22050 therefore gives an MPEG-2 file.
  lame_set_out_samplerate(g, rate);
  lame_set_num_channels(g, channels);
  lame_set_mode(g, channels == 1 ? MONO : JOINT_STEREO);
  lame_set_VBR(g, vbr_off);
  lame_set_brate(g, kbps);
  lame_set_write_id3tag_automatic(g, 0);
  if (lame_init_params(g) < 0) {
    lame_close(g);
    return 0;
  }
  std::vector<float> v = test_signal(rate, channels, frames);
  std::vector<unsigned char> out(static_cast<size_t>(frames) * 2 + 20000);
  // Only two channels are interleaved. Otherwise v is passed as both left and right, which is
  // right for mono, the one other layout meant here.
  int k = channels == 2
              ? lame_encode_buffer_interleaved_ieee_float(g, v.data(), static_cast<int>(frames),
                                                          out.data(), static_cast<int>(out.size()))
              : lame_encode_buffer_ieee_float(g, v.data(), v.data(), static_cast<int>(frames),
                                              out.data(), static_cast<int>(out.size()));
  int k2 = k < 0 ? -1 : lame_encode_flush(g, out.data() + k, static_cast<int>(out.size()) - k);
  // The Info frame LAME left room for at the start, as its own program writes
  // it: the encoder's delay and padding for a decoder that trims them.
  unsigned char tag[4096];
  // Has to come after the flush, when the totals are final, and before lame_close frees the state.
  // The frame is copied over the space at the start, so the file's size does not change.
  size_t t = lame_get_lametag_frame(g, tag, sizeof tag);
  lame_close(g);
  if (k < 0 || k2 < 0 || t > static_cast<size_t>(k + k2)) return 0;
  memcpy(out.data(), tag, t);
  FILE *fp = fopen(path.c_str(), "wb");
  if (!fp) return 0;
  size_t w = fwrite(out.data(), 1, static_cast<size_t>(k + k2), fp);
  fclose(fp);
  return w == static_cast<size_t>(k + k2);
}

// Accepts only an unbroken run of MPEG-1 Layer III frames: there is no search for the next sync,
// so a leading ID3 tag makes ok false. Empty input comes back as ok with 0 frames.
Mp3Walk walk_mp3(const std::vector<uint8_t> &b) {
  // Indexed by the header's 4-bit field; the zeros at 0 (free format) and 15 (not valid) are
  // refused below, which also keeps the division by the rate away from 0.
  static const int kbps1[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                112, 128, 160, 192, 224, 256, 320, 0};
  static const int rates1[4] = {44100, 48000, 32000, 0};
  Mp3Walk w{true, 0, 0, 0, 0, 0, 0, true};
  size_t at = 0;
  while (at < b.size()) {
    if (at + 4 > b.size() || b[at] != 0xFF || (b[at + 1] & 0xE0) != 0xE0) {
      w.ok = false;
      break;
    }
    const int version = (b[at + 1] >> 3) & 3;  // 3 = MPEG-1
    const int layer = (b[at + 1] >> 1) & 3;    // 1 = Layer III
    const int bi = b[at + 2] >> 4, ri = (b[at + 2] >> 2) & 3, pad = (b[at + 2] >> 1) & 1;
    const int mode = b[at + 3] >> 6;
    if (version != 3 || layer != 1 || kbps1[bi] == 0 || rates1[ri] == 0) {
      w.ok = false;
      break;
    }
    if (w.frames == 0) {
      w.version = 1;
      w.layer = 3;
      w.rate = rates1[ri];
      w.kbps = kbps1[bi];
      w.mode = mode;
    } else if (rates1[ri] != w.rate || mode != w.mode) {
      w.ok = false;
    }
    if (kbps1[bi] != w.kbps) w.cbr = false;
    // 1152 samples at 128 kbit/s and 44100 Hz take 144000 * 128 / 44100 = 417 bytes, rounded down,
    // or 418 with the padding bit set.
    at += static_cast<size_t>(144000 * kbps1[bi] / rates1[ri] + pad);
    w.frames++;
  }
  // A last frame cut short carries `at` past the end, so only a file that stops exactly on a frame
  // boundary stays ok.
  if (at != b.size()) w.ok = false;
  return w;
}
