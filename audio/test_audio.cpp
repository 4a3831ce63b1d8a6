// Test audio: frames by hand, LAME tones, libsndfile containers, TagLib tags.
#include "audio/test_audio.h"

#include <fcntl.h>
#include <lame/lame.h>
#include <sndfile.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/decode.h"

namespace {

// Indexed by version class, layer - 1 and the header's four-bit rate index. Column 0 is the free
// format, so the position of a rate in its row is the very value add_frame writes.
const int kbps_table[2][3][15] = {
    // MPEG-1: Layer I, II, III
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    // MPEG-2 and 2.5
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};
// One row each for MPEG-1, 2 and 2.5; the column is the header's two-bit sample rate index.
const long rate_table[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// Appends one frame; `carry` keeps the padding remainder between frames.
void add_frame(std::string *out, int version, int layer, int kbps, long rate, int mono,
               int free_len, long *carry) {
  const int v = version == 1 ? 0 : 1;
  // Index 0 stays for kbps 0, which marks a free-format frame. A nonzero rate has to stand in the
  // table's row for this version and layer, or the header and the length disagree.
  int br = 0;
  for (int i = 1; i < 15; i++)
    if (kbps_table[v][layer - 1][i] == kbps) br = i;
  int sr = 0;
  const int vr = version == 1 ? 0 : version == 2 ? 1 : 2;
  for (int i = 0; i < 3; i++)
    if (rate_table[vr][i] == rate) sr = i;
  // Bytes per frame: slots of 4 bytes (Layer I) or 1, a fraction carried.
  long num =
      layer == 1 ? 12L * kbps * 1000 : (layer == 3 && version != 1 ? 72L : 144L) * kbps * 1000;
  // For 128 kbit/s at 44100 Hz in MPEG-1 Layer III, 18432000 / 44100 is 417, remainder 42300. The
  // first frame has no padding; the second brings the carry to 84600, so it takes one more byte
  // and leaves 40500.
  long whole = num / rate;
  *carry += num % rate;
  int pad = 0;
  if (*carry >= rate) {
    *carry -= rate;
    pad = 1;
  }
  // A free-format header states no length, so the caller gives it; it must cover at least the 4
  // header bytes.
  size_t len = kbps == 0 ? (size_t)free_len : (size_t)((whole + pad) * (layer == 1 ? 4 : 1));
  const int vbits = version == 1 ? 3 : version == 2 ? 2 : 0;
  const int lbits = 4 - layer;
  std::string f(len, '\0');
  f[0] = (char)0xFF;
  // The rest of the sync bits, the version, the layer, and a last bit set for no CRC: MPEG-1 Layer
  // III gives 0xFB.
  f[1] = (char)(0xE0 | vbits << 3 | lbits << 1 | 1);
  f[2] = (char)(br << 4 | sr << 2 | pad << 1);
  f[3] = (char)(mono ? 0xC0 : 0x00);
  out->append(f);
}

}  // namespace

std::string test_mpeg_frames(const TestFrames &f) {
  std::string out;
  // One remainder runs through all the frames, so that the padding holds the average rate over the
  // whole stream.
  long carry = 0;
  for (int i = 0; i < f.count; i++)
    add_frame(&out, f.version, f.layer, f.kbps, f.rate, f.mono, f.free_len, &carry);
  return out;
}

// Stereo MPEG-1 Layer III frames that take the rates of `kbps` in turn, starting over after
// `n_kbps`. The carry stays valid across a change of bit rate because each remainder is over the
// same sample rate.
std::string test_mpeg_vbr(const int *kbps, int n_kbps, int count, long rate) {
  std::string out;
  long carry = 0;
  for (int i = 0; i < count; i++) add_frame(&out, 1, 3, kbps[i % n_kbps], rate, 0, 0, &carry);
  return out;
}

// Gives exactly `n` bytes made of whole frames, or "" when no set of frame lengths adds up to `n`
// (103, say, as the shortest frame is 104). The same `n` and seed give the same bytes; another
// seed changes the frame bodies, not the lengths.
std::string test_song(size_t n, uint32_t seed) {
  // Frame lengths at 44.1 kHz, Layer III: 144000 * kbps / 44100, one more
  // with the padding bit; bit rate indexes 1 (32k) to 13 (256k).
  struct Len {
    int len, br, pad;
  };
  std::vector<Len> lens;
  // The order fixes the indexes used below: two entries per rate, the padded one first, so 128k
  // with padding is (13 - 9) * 2 = 8.
  for (int br = 13; br >= 1; br--)  // the longest first: few, large frames
    for (int pad = 1; pad >= 0; pad--)
      lens.push_back({(int)(144000L * kbps_table[0][2][br] / 44100) + pad, br, pad});
  // Most of a long song in 418-byte frames, the rest found exactly.
  const size_t tail_most = 12000;
  // For n = 100000 this is 210 frames (87780 bytes), leaving r = 12220. However long the song, r
  // stays below 12418, which bounds the search table.
  size_t big = n > tail_most ? (n - tail_most) / 418 : 0;
  const size_t r = n - big * 418;
  // reach[x]: the length of the last frame of a sum of x, 0 when none.
  std::vector<int> reach(r + 1, 0), which(r + 1, -1);
  // Any nonzero value marks a sum as reachable; -1 does so for the empty sum, where no frame ends.
  reach[0] = -1;
  for (size_t x = 1; x <= r; x++)
    for (size_t i = 0; i < lens.size(); i++)
      if ((size_t)lens[i].len <= x && reach[x - lens[i].len] != 0) {
        reach[x] = lens[i].len;
        which[x] = (int)i;
        break;
      }
  // Zero needs its own test, since reach[0] is nonzero.
  if (n == 0 || reach[r] == 0) return "";
  std::vector<int> frames(big, 8);  // index of 128k with padding: 418 bytes
  // Walks back from r, taking off the last frame of each sum until nothing is left.
  for (size_t x = r; x > 0; x -= lens[which[x]].len) frames.push_back(which[x]);
  std::string out;
  out.reserve(n);
  uint32_t x = seed * 2654435761u + 1;
  for (int i : frames) {
    std::string f((size_t)lens[i].len, '\0');
    f[0] = (char)0xFF;
    f[1] = (char)0xFB;
    f[2] = (char)(lens[i].br << 4 | lens[i].pad << 1);
    f[3] = 0x00;
    for (size_t k = 4; k < f.size(); k++) {
      x = x * 1664525 + 1013904223;
      // The top byte is used because the low bits of such a generator repeat after short periods.
      f[k] = (char)(x >> 24);
    }
    out += f;
  }
  return out;
}

// A 440 Hz tone with a little noise, encoded by LAME in memory; "" when LAME cannot start. A
// `vbr_quality` of 0 or more selects a variable rate and leaves `kbps` unused; a negative one
// selects the constant rate.
std::string test_mp3_tone(double seconds, int kbps, long rate, int channels, int vbr_quality,
                          double scale, double click) {
  lame_global_flags *g = lame_init();
  if (!g) return "";
  lame_set_in_samplerate(g, (int)rate);
  lame_set_out_samplerate(g, (int)rate);
  lame_set_num_channels(g, channels);
  lame_set_mode(g, channels == 1 ? MONO : JOINT_STEREO);
  // With the tag on, LAME puts a frame of stream totals ahead of the sound, to be filled in after
  // the flush. Off, the stream starts with an audio frame.
  lame_set_bWriteVbrTag(g, 0);
  if (vbr_quality >= 0) {
    lame_set_VBR(g, vbr_default);
    lame_set_VBR_quality(g, (float)vbr_quality);
  } else {
    lame_set_VBR(g, vbr_off);
    lame_set_brate(g, kbps);
  }
  lame_set_quality(g, 7);
  if (lame_init_params(g) < 0) {
    lame_close(g);
    return "";
  }
  const int n = (int)(seconds * rate);
  std::vector<short> left(n), right(n);
  uint32_t noise = 12345;
  for (int i = 0; i < n; i++) {
    noise = noise * 1103515245 + 12345;
    // Tone and noise together peak at 0.55, so the left channel reaches 11000 at scale 1; a scale
    // under 2.9 keeps it within a short.
    double s = 0.5 * sin(2 * M_PI * 440 * i / rate) +
               0.05 * ((int)(noise >> 16 & 0xFFFF) - 32768) / 32768.0;
    left[i] = (short)(s * 20000 * scale);
    right[i] = (short)(s * 15000 * scale);
  }
  // The click overwrites up to 64 samples from the middle on, in both channels; it is a fraction
  // of full scale, so at most 1.
  for (int i = n / 2; click > 0 && i < n / 2 + 64 && i < n; i++)
    left[i] = right[i] = (short)(click * 32767);
  std::vector<unsigned char> buf(n * 5 / 4 + 7200 + 16384);
  std::string out;
  const int step = 4096;
  for (int at = 0; at < n; at += step) {
    int k = n - at < step ? n - at : step;
    int got = lame_encode_buffer(g, &left[at], channels == 2 ? &right[at] : nullptr, k, buf.data(),
                                 (int)buf.size());
    if (got < 0) break;
    out.append((const char *)buf.data(), got);
  }
  // LAME holds samples back between calls; without the flush the end of the tone would be missing.
  int got = lame_encode_flush(g, buf.data(), (int)buf.size());
  if (got > 0) out.append((const char *)buf.data(), got);
  lame_close(g);
  return out;
}

int test_tag_mp3(const std::string &host_path, const TestTags &t) {
  TagLib::MPEG::File f(host_path.c_str(), false);
  if (!f.isValid()) return 0;
  // Collects the kinds of tag filled in below, so that save writes those and no others.
  int which = 0;
  auto fill = [&](TagLib::Tag *tag) {
    tag->setArtist(TagLib::String(t.artist, TagLib::String::UTF8));
    tag->setTitle(TagLib::String(t.title, TagLib::String::UTF8));
    tag->setAlbum(TagLib::String(t.album, TagLib::String::UTF8));
    if (t.track > 0) tag->setTrack((unsigned)t.track);
  };
  if (t.id3v2) {
    TagLib::ID3v2::Tag *tag = f.ID3v2Tag(true);
    fill(tag);
    if (!t.disc.empty()) {
      auto *pos = new TagLib::ID3v2::TextIdentificationFrame("TPOS", TagLib::String::Latin1);
      pos->setText(t.disc);
      // The tag owns the frame from here on and frees it, as it does the picture below.
      tag->addFrame(pos);
    }
    if (t.picture_bytes > 0) {
      auto *pic = new TagLib::ID3v2::AttachedPictureFrame;
      TagLib::ByteVector data((unsigned int)t.picture_bytes, 0);
      uint32_t x = 99;
      for (int i = 0; i < t.picture_bytes; i++) {
        x = x * 1664525 + 1013904223;
        data[i] = (char)(i % 7 == 0 ? 0xFF : x >> 24);  // frame-sync bytes by the thousand
      }
      pic->setMimeType("image/jpeg");
      pic->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
      pic->setPicture(data);
      tag->addFrame(pic);
    }
    which |= TagLib::MPEG::File::ID3v2;
  }
  if (t.id3v1) {
    fill(f.ID3v1Tag(true));
    which |= TagLib::MPEG::File::ID3v1;
  }
  if (t.ape) {
    fill(f.APETag(true));
    which |= TagLib::MPEG::File::APE;
  }
  return f.save(which, TagLib::File::StripNone, TagLib::ID3v2::v3) ? 1 : 0;
}

namespace {

// libsndfile's file of the format named, open for writing: null for a
// format not known here or a file that cannot be made.
SNDFILE *open_sound(const std::string &host_path, const char *format, long rate, int channels) {
  SF_INFO info = {};
  info.samplerate = (int)rate;
  info.channels = channels;
  // A std::string, so that == compares the text and not the pointers.
  const std::string f = format;
  if (f == "wav")
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  else if (f == "aiff")
    info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  else if (f == "flac")
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  else if (f == "ogg")
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  else if (f == "opus")
    info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
  else
    return nullptr;
  return sf_open(host_path.c_str(), SFM_WRITE, &info);
}

}  // namespace

// Each channel has its own pitch, 440 Hz and then 550, so channels that were swapped or mixed can
// be told apart.
int test_write_sound(const std::string &host_path, const char *format, double seconds, long rate,
                     int channels) {
  SNDFILE *s = open_sound(host_path, format, rate, channels);
  if (!s) return 0;
  const long n = (long)(seconds * rate);
  std::vector<short> frames(n * channels);
  for (long i = 0; i < n; i++)
    for (int c = 0; c < channels; c++)
      frames[i * channels + c] = (short)(12000 * sin(2 * M_PI * (440 + 110 * c) * i / rate));
  sf_count_t put = sf_writef_short(s, frames.data(), n);
  sf_close(s);
  return put == n ? 1 : 0;
}

int test_write_pcm(const std::string &host_path, const char *format, const std::vector<float> &pcm,
                   long rate, int channels) {
  SNDFILE *s = open_sound(host_path, format, rate, channels);
  if (!s) return 0;
  // Counts whole frames: 5 floats in stereo make 2 frames, and the odd float is not written.
  const sf_count_t n = static_cast<sf_count_t>(pcm.size() / static_cast<size_t>(channels));
  const sf_count_t put = sf_writef_float(s, pcm.data(), n);
  sf_close(s);
  return put == n ? 1 : 0;
}

// For -23 LUFS the amplitude is about 0.100 in mono and 0.071 in stereo, where two equal channels
// add up. Below -70 the file is silent. In mono -3.01 LUFS already needs full scale.
int test_write_tone_at(const std::string &host_path, const char *format, double seconds,
                       double lufs, long rate, int channels) {
  // A sine of amplitude A near 1 kHz measures 20 log10(A) - 3.01 LUFS in
  // one channel, 3.01 more for each doubling of the channels.
  const double amp =
      lufs < -70 ? 0 : pow(10.0, (lufs + 3.0103 - 10.0 * log10((double)channels)) / 20.0);
  SNDFILE *s = open_sound(host_path, format, rate, channels);
  if (!s) return 0;
  const long n = (long)(seconds * rate);
  std::vector<float> frames(n * channels);
  for (long i = 0; i < n; i++)
    for (int c = 0; c < channels; c++)
      frames[i * channels + c] = (float)(amp * sin(2 * M_PI * 997 * i / rate));
  sf_count_t put = sf_writef_float(s, frames.data(), n);
  sf_close(s);
  return put == n ? 1 : 0;
}

int test_flac_claim_length(const std::string &host_path, uint64_t samples) {
  // STREAMINFO, the first block after "fLaC" and its 4-byte header: the
  // count is its 36 bits from the low half of byte 13 on.
  FILE *f = fopen(host_path.c_str(), "r+b");
  if (!f) return 0;
  unsigned char b[8 + 18];
  // The mask drops the last-block flag, leaving block type 0, STREAMINFO.
  int ok = fread(b, 1, sizeof b, f) == sizeof b && memcmp(b, "fLaC", 4) == 0 && (b[4] & 0x7F) == 0;
  if (ok) {
    // The high half of byte 13 belongs to the sample size and is kept. A count of 0x123456789 puts
    // 1 in the low half and 23 45 67 89 in the next four bytes; bits above the 36th are dropped.
    b[8 + 13] = (unsigned char)((b[8 + 13] & 0xF0) | (samples >> 32 & 0x0F));
    for (int k = 0; k < 4; k++) b[8 + 14 + k] = (unsigned char)(samples >> (24 - 8 * k));
    // C requires a seek between reading and writing the same stream, even apart from the move back
    // to byte 13.
    ok = fseek(f, 8 + 13, SEEK_SET) == 0 && fwrite(b + 8 + 13, 1, 5, f) == 5;
  }
  // fclose comes first so that it runs even when `ok` is 0; buffered bytes may reach the file only
  // here, so its failure counts too.
  return fclose(f) == 0 && ok;
}

extern char **environ;

// Waits for the program and returns its exit status, or -1 when it cannot be started or waited
// for, or is ended by a signal. `argv` needs at least the program's name, which is looked up in
// PATH.
int run_program(const std::vector<std::string> &argv) {
  std::vector<char *> av;
  for (const std::string &a : argv) av.push_back(const_cast<char *>(a.c_str()));
  av.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The program finds its input at an end at once, and its output stays out of the tests' own.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int st = 0;
  if (waitpid(pid, &st, 0) < 0) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool have_program(const char *name) {
  const char *path = getenv("PATH");
  if (!path) return false;
  std::string p = path;
  size_t i = 0;
  // Using <= lets the entry after the last colon be looked at; once j is the size, i passes it and
  // the loop ends. Empty entries are skipped.
  while (i <= p.size()) {
    size_t j = p.find(':', i);
    if (j == std::string::npos) j = p.size();
    std::string cand = p.substr(i, j - i) + "/" + name;
    if (j > i && access(cand.c_str(), X_OK) == 0) return true;
    i = j + 1;
  }
  return false;
}

FakeFfmpeg::FakeFfmpeg(const std::string &script) {
  // The script first writes its shell's process id to the file "pid", then runs the caller's
  // lines.
  dir_.put("bin/ffmpeg", "#!/bin/sh\necho $$ > '" + dir_.host("pid") + "'\n" + script);
  chmod(dir_.host("bin/ffmpeg").c_str(), 0755);
  const char *path = getenv("PATH");
  was_ = path ? path : "/usr/bin:/bin";
  // In front of the old PATH, so this ffmpeg is found before an installed one while other programs
  // are still found. The change holds for the whole process and the programs it starts.
  setenv("PATH", (dir_.host("bin") + ":" + was_).c_str(), 1);
  ffmpeg_pretend_missing(0);
}

FakeFfmpeg::~FakeFfmpeg() {
  // Puts back the PATH the constructor found, so nested objects must go in reverse order. This
  // runs before `dir_` is destroyed, so PATH no longer names its directory by then.
  setenv("PATH", was_.c_str(), 1);
  ffmpeg_pretend_missing(0);
}
