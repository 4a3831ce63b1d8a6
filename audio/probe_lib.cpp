// The probe. The container is told by its first bytes (after any ID3v2
// tag); TagLib reads the tags and the properties of FLAC, Ogg, WAV, AIFF and
// MP4; libmpg123 walks an MPEG stream frame by frame, so that the play time
// of a variable bit rate is counted, not guessed, and the first and last
// frames are found exactly. Where the frames lie is what an upload keeps:
// the tags before and after them stay on the PC.
#include <mpg123.h>
#include <taglib/aifffile.h>
#include <taglib/apefooter.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/mp4file.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "audio/libs.h"
#include "audio/probe.h"
#include "audio/stream_lib.h"

namespace {

// Frames in a row, each beginning where the one before ends, with the same
// version, layer and rate, before a stream counts as found: a picture or
// other data holds a frame header's bit pattern by chance now and then, a
// run of them not.
constexpr int SYNC_RUN = 4;

// How far libmpg123 looks for the next frame after data that is none.
constexpr long RESYNC_LIMIT = 65536;

void not_audio(AudioProbe *p, const char *why) {
  p->format = AUDIO_NONE;
  p->verdict = VERDICT_NOT_AUDIO;
  snprintf(p->reason, sizeof p->reason, "%s", why);
}

int starts(const unsigned char *b, size_t n, size_t at, const char *magic) {
  size_t m = strlen(magic);
  return at + m <= n && memcmp(b + at, magic, m) == 0;
}

// ---- the tags around an MPEG stream ----

// The end of the ID3v2 tags at the start (a file may carry more than one):
// 1, or 0 when a tag's size runs past the end of the input.
int skip_id3v2(const ProbeInput *in, uint64_t *head) {
  const TagLib::ByteVector id = TagLib::ID3v2::Header::fileIdentifier();
  for (int i = 0; i < 8; i++) {
    unsigned char b[10];
    if (input_read(in, *head, b, sizeof b) != sizeof b || memcmp(b, id.data(), id.size()) != 0)
      return 1;
    TagLib::ID3v2::Header h(TagLib::ByteVector((const char *)b, sizeof b));
    uint64_t complete = h.completeTagSize();
    if (complete < sizeof b) complete = sizeof b;
    if (*head + complete > in->size) return 0;
    *head += complete;
  }
  return 1;
}

// Whether a Lyrics3 tag (version 1 or 2) ends at `tail`; its length then.
// TagLib does not read these; the two forms are fixed texts around a size.
uint64_t lyrics3_length(const ProbeInput *in, uint64_t head, uint64_t tail) {
  if (tail < head + 15) return 0;
  unsigned char end[15];
  if (input_read(in, tail - 15, end, sizeof end) != sizeof end) return 0;
  if (memcmp(end + 6, "LYRICS200", 9) == 0) {
    uint64_t size = 0;
    for (int i = 0; i < 6; i++) {
      if (end[i] < '0' || end[i] > '9') return 0;
      size = size * 10 + (end[i] - '0');
    }
    if (size < 11 || tail - head < size + 15) return 0;
    unsigned char begin[11];
    if (input_read(in, tail - 15 - size, begin, sizeof begin) != sizeof begin ||
        memcmp(begin, "LYRICSBEGIN", 11) != 0)
      return 0;
    return size + 15;
  }
  if (memcmp(end + 6, "LYRICSEND", 9) == 0) {
    // Version 1: at most 5100 bytes between LYRICSBEGIN and LYRICSEND.
    const uint64_t most = 5100 + 20;
    const uint64_t from = tail - head > most ? tail - most : head;
    unsigned char buf[most];
    const size_t got = input_read(in, from, buf, (size_t)(tail - from));
    for (size_t i = got >= 20 ? got - 20 : 0; got >= 20; i--) {
      if (memcmp(buf + i, "LYRICSBEGIN", 11) == 0) return got - i;
      if (i == 0) break;
    }
  }
  return 0;
}

// The end of the audio before the tags at the end: ID3v1 last, with APE
// and Lyrics3 before it in either order.
uint64_t tags_at_end(const ProbeInput *in, uint64_t head) {
  uint64_t tail = in->size;
  const TagLib::ByteVector v1 = TagLib::ID3v1::Tag::fileIdentifier();
  if (tail >= head + 128) {
    unsigned char b[3];
    if (input_read(in, tail - 128, b, 3) == 3 && memcmp(b, v1.data(), 3) == 0) tail -= 128;
  }
  const TagLib::ByteVector ape = TagLib::APE::Footer::fileIdentifier();
  for (int i = 0; i < 4; i++) {
    if (tail >= head + 32) {
      unsigned char b[32];
      if (input_read(in, tail - 32, b, 32) == 32 && memcmp(b, ape.data(), ape.size()) == 0) {
        TagLib::APE::Footer f(TagLib::ByteVector((const char *)b, 32));
        uint64_t size = f.completeTagSize();
        if (size >= 32 && size <= tail - head) {
          tail -= size;
          continue;
        }
      }
    }
    uint64_t lyrics = lyrics3_length(in, head, tail);
    if (!lyrics) break;
    tail -= lyrics;
  }
  return tail;
}

// ---- the MPEG stream ----

// libmpg123 reads the range [base, limit) of the input.
struct Range {
  const ProbeInput *in;
  uint64_t base, limit, pos;
};

mpg123_ssize_t range_read(void *h, void *buf, size_t n) {
  Range *r = (Range *)h;
  uint64_t left = r->limit - r->pos;
  if (n > left) n = (size_t)left;
  size_t got = n ? input_read(r->in, r->pos, buf, n) : 0;
  r->pos += got;
  return (mpg123_ssize_t)got;
}

off_t range_seek(void *h, off_t offset, int whence) {
  Range *r = (Range *)h;
  int64_t size = (int64_t)(r->limit - r->base);
  int64_t at = whence == SEEK_SET   ? offset
               : whence == SEEK_CUR ? (int64_t)(r->pos - r->base) + offset
                                    : size + offset;
  if (at < 0 || at > size) return -1;
  r->pos = r->base + (uint64_t)at;
  return (off_t)at;
}

int samples_per_frame(int version, int layer) {
  if (layer == 1) return 384;
  if (layer == 2 || version == 1) return 1152;
  return 576;  // Layer III of MPEG-2 and 2.5
}

void init_mpg123() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

struct Frame {
  uint64_t pos, len;
  int version, layer;
  long rate;
  int mono, kbps;
};

// One frame's figures as libmpg123 parsed it.
Frame frame_of(mpg123_handle *mh, uint64_t base) {
  Frame f = {};
  mpg123_frameinfo2 fi;
  unsigned long header = 0;
  unsigned char *body = nullptr;
  size_t bytes = 0;
  mpg123_info2(mh, &fi);
  mpg123_framedata(mh, &header, &body, &bytes);
  f.pos = base + (uint64_t)mpg123_framepos(mh);
  f.len = 4 + bytes;
  f.version = fi.version == MPG123_1_0 ? 1 : fi.version == MPG123_2_0 ? 2 : MPEG_2_5;
  f.layer = fi.layer;
  f.rate = fi.rate;
  f.mono = fi.mode == MPG123_M_MONO;
  f.kbps = fi.bitrate;
  return f;
}

int same_stream(const Frame &a, const Frame &b) {
  return a.version == b.version && a.layer == b.layer && a.rate == b.rate;
}

// One handle kept for each thread: making one costs more than walking the
// frames of a small song, and a probe walks two or more times.
struct SpareHandle {
  mpg123_handle *mh = nullptr;
  ~SpareHandle() {
    if (mh) mpg123_delete(mh);
  }
};
thread_local SpareHandle t_spare;

mpg123_handle *take_handle() {
  mpg123_handle *mh = t_spare.mh;
  t_spare.mh = nullptr;
  int err = 0;
  return mh ? mh : mpg123_new(nullptr, &err);
}

void give_back(mpg123_handle *mh) {
  if (!mh) return;
  mpg123_close(mh);
  if (t_spare.mh)
    mpg123_delete(mh);
  else
    t_spare.mh = mh;
}

int same_mode(const Frame &a, const Frame &b) {
  return a.mono == b.mono;
}

// libmpg123 walking the frames of [from, tail).
struct Walk {
  std::unique_ptr<mpg123_handle, void (*)(mpg123_handle *)> mh{nullptr, give_back};
  Range r;
  uint64_t tail;
};

int walk_open(Walk *w, const ProbeInput *in, uint64_t from, uint64_t tail) {
  init_mpg123();
  w->mh.reset(take_handle());
  if (!w->mh) return 0;
  mpg123_handle *mh = w->mh.get();
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME | MPG123_SKIP_ID3V2, 0);
  mpg123_param(mh, MPG123_RESYNC_LIMIT, RESYNC_LIMIT, 0);
  w->r = {in, from, tail, from};
  w->tail = tail;
  return mpg123_replace_reader_handle(mh, range_read, range_seek, nullptr) == MPG123_OK &&
         mpg123_open_handle(mh, &w->r) == MPG123_OK;
}

// The next whole frame of the range: 1, or 0 at its end.
int walk_next(Walk *w, Frame *f) {
  int rc = mpg123_framebyframe_next(w->mh.get());
  if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) return 0;
  *f = frame_of(w->mh.get(), w->r.base);
  return f->len >= 4 && f->pos >= w->r.base && f->pos + f->len <= w->tail;
}

// Where to look again after a false start.
constexpr int START_ATTEMPTS = 64;

// The first frame of [head, tail) that begins SYNC_RUN frames in sync, or
// a stream shorter than that which fills the range exactly. A chance frame
// header in data before the stream may claim bytes of the stream's first
// frames as its own, so after a false start the search goes on from the
// byte after it, not from where libmpg123 stopped.
int find_start(const ProbeInput *in, uint64_t head, uint64_t tail, uint64_t *start) {
  uint64_t from = head;
  for (int attempt = 0; attempt < START_ATTEMPTS && from < tail; attempt++) {
    Walk w;
    if (!walk_open(&w, in, from, tail)) return 0;
    Frame run[SYNC_RUN], f;
    int n = 0, ended = 0;
    while (n < SYNC_RUN) {
      if (!walk_next(&w, &f)) {
        ended = 1;
        break;
      }
      if (n > 0 && !(same_stream(run[0], f) && run[n - 1].pos + run[n - 1].len == f.pos)) break;
      run[n++] = f;
    }
    if (n == 0) return 0;
    if (n == SYNC_RUN || (ended && run[0].pos == head && run[n - 1].pos + run[n - 1].len == tail)) {
      *start = run[0].pos;
      return 1;
    }
    from = run[0].pos + 1;
  }
  return 0;
}

// What changes from frame `a` to frame `b` of a stream: "its frames change
// from 44100 Hz to 48000 Hz part-way".
void describe_change(const Frame &a, const Frame &b, char *why, size_t n) {
  char from[32], to[32];
  if (a.rate != b.rate) {
    snprintf(from, sizeof from, "%ld Hz", a.rate);
    snprintf(to, sizeof to, "%ld Hz", b.rate);
  } else if (a.mono != b.mono) {
    snprintf(from, sizeof from, "%s", a.mono ? "mono" : "stereo");
    snprintf(to, sizeof to, "%s", b.mono ? "mono" : "stereo");
  } else {
    AudioProbe pa = {}, pb = {};
    pa.format = pb.format = AUDIO_MPEG;
    pa.mpeg_version = a.version;
    pa.layer = a.layer;
    pb.mpeg_version = b.version;
    pb.layer = b.layer;
    audio_format_name(&pa, from, sizeof from);
    audio_format_name(&pb, to, sizeof to);
  }
  snprintf(why, n, "its frames change from %s to %s part-way", from, to);
}

// The stream's frames as they are counted: each frame accepted adds to the
// figures, and the bytes between it and the frame before, if any, are a gap
// (a tag or junk inside the stream) that an upload leaves out.
struct Count {
  Frame first = {}, last = {}, changed_to = {};
  long long frames = 0, samples = 0;
  long long ms = 0, part = 0;  // the play time of the parts before, the samples of this one
  uint64_t bytes = 0;
  int low = 0, high = 0, free_format = 0, changes = 0;
  int gaps = 0;
  uint64_t gap_at[AUDIO_MAX_GAPS] = {}, gap_len[AUDIO_MAX_GAPS] = {};

  void add(const Frame &f) {
    if (frames == 0) {
      first = f;
      low = high = f.kbps;
    } else {
      if (f.pos > last.pos + last.len) {
        if (gaps < AUDIO_MAX_GAPS) {
          gap_at[gaps] = last.pos + last.len;
          gap_len[gaps] = f.pos - gap_at[gaps];
        }
        gaps++;
      }
      if (!(same_stream(last, f) && same_mode(last, f)) && !changes++) changed_to = f;
      if (f.rate != last.rate && last.rate > 0) {
        ms += part * 1000 / last.rate;
        part = 0;
      }
    }
    if (f.kbps < low) low = f.kbps;
    if (f.kbps > high) high = f.kbps;
    if (f.kbps == 0) free_format = 1;
    frames++;
    samples += samples_per_frame(f.version, f.layer);
    part += samples_per_frame(f.version, f.layer);
    bytes += f.len;
    last = f;
  }
};

// The frames of [head, tail): the stream from its start and every frame
// after it. A frame that does not follow the one before (after a tag or
// junk inside the stream), or that is of another kind (a stream whose
// rate, version, layer or channel mode changes part-way), counts only once
// SYNC_RUN frames follow each other from it, or it runs to the end of the
// range: else it is a chance pattern in the data between frames.
int scan_mpeg(const ProbeInput *in, uint64_t head, uint64_t tail, AudioProbe *p, char *why,
              size_t nwhy) {
  uint64_t start = 0;
  if (!find_start(in, head, tail, &start)) return 0;
  Walk w;
  if (!walk_open(&w, in, start, tail)) return 0;
  Count c;
  Frame run[SYNC_RUN], f;
  int n = 0;  // frames on trial
  while (walk_next(&w, &f)) {
    if (c.frames == 0) {
      if (f.pos != start) return 0;
      c.add(f);
      continue;
    }
    const Frame &before = n ? run[n - 1] : c.last;
    const bool follows =
        before.pos + before.len == f.pos && same_stream(before, f) && same_mode(before, f);
    if (!follows || n > 0) {
      if (!follows) n = 0;
      run[n++] = f;
      if (n < SYNC_RUN) continue;
      for (int k = 0; k < n; k++) c.add(run[k]);
      n = 0;
      continue;
    }
    c.add(f);
  }
  if (n > 0 && run[n - 1].pos + run[n - 1].len == tail)
    for (int k = 0; k < n; k++) c.add(run[k]);
  if (c.frames == 0) return 0;

  const Frame &first = c.first, &last = c.last;
  p->format = AUDIO_MPEG;
  p->mpeg_version = first.version;
  p->layer = first.layer;
  p->rate = first.rate;
  p->channels = first.mono ? 1 : 2;
  p->frames = c.frames;
  p->audio_start = first.pos;
  p->audio_end = last.pos + last.len;
  p->begins_as_audio = first.pos == head;
  p->vbr = c.low != c.high;
  p->free_format = c.free_format;
  p->ms = c.ms + (last.rate > 0 ? c.part * 1000 / last.rate : 0);
  p->changes = c.changes;
  p->gaps = c.gaps;
  for (int k = 0; k < c.gaps && k < AUDIO_MAX_GAPS; k++) {
    p->gap_at[k] = c.gap_at[k];
    p->gap_len[k] = c.gap_len[k];
  }
  if (c.changes) describe_change(first, c.changed_to, why, nwhy);
  unsigned char h[4] = {};
  input_read(in, first.pos, h, 4);
  p->first_header = (uint32_t)h[0] << 24 | (uint32_t)h[1] << 16 | (uint32_t)h[2] << 8 | h[3];
  if (!p->vbr && !c.free_format) {
    p->kbps = c.high;
  } else if (!c.changes && c.samples > 0 && first.rate > 0) {
    // bits / seconds / 1000, rounded.
    long double kbps = (long double)c.bytes * 8 * first.rate / c.samples / 1000;
    p->kbps = (int)(kbps + 0.5);
  } else if (p->ms > 0) {
    p->kbps = (int)((long double)c.bytes * 8 / p->ms + 0.5);
  }
  p->max_kbps = c.free_format ? p->kbps : c.high;
  return 1;
}

// ---- the other containers ----

// Whether the ftyp box at the start of an MP4 names a brand of audio
// (M4A, M4B, M4P; F4A, F4B), as its major or a compatible brand.
int mp4_of_audio(const unsigned char *b, size_t n) {
  size_t box = n >= 4 ? (size_t)b[0] << 24 | (size_t)b[1] << 16 | (size_t)b[2] << 8 | b[3] : 0;
  if (box > n) box = n;
  static const char *const audio[] = {"M4A ", "M4B ", "M4P ", "F4A ", "F4B "};
  for (size_t at = 8; at + 4 <= box; at += at == 8 ? 8 : 4)
    for (const char *brand : audio)
      if (memcmp(b + at, brand, 4) == 0) return 1;
  return 0;
}

uint32_t be32(const unsigned char *b) {
  return static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}

// The payload of the first box named `name` among those from `at` to `end`
// of an MP4: true with it in [*from, *to).
bool mp4_box(const ProbeInput *in, uint64_t at, uint64_t end, const char *name, uint64_t *from,
             uint64_t *to) {
  for (int boxes = 0; boxes < 256 && at + 8 <= end; boxes++) {
    unsigned char h[16];
    if (input_read(in, at, h, 8) != 8) return false;
    uint64_t size = be32(h), head = 8;
    if (size == 1) {  // a 64-bit size follows the name
      if (input_read(in, at + 8, h + 8, 8) != 8) return false;
      size = static_cast<uint64_t>(be32(h + 8)) << 32 | be32(h + 12);
      head = 16;
    } else if (size == 0) {  // to the end of what holds it
      size = end - at;
    }
    if (size < head || size > end - at) return false;
    if (memcmp(h + 4, name, 4) == 0) {
      *from = at + head;
      *to = at + size;
      return true;
    }
    at += size;
  }
  return false;
}

// The channels an MP4's first track of AAC says in its decoder configuration
// (the esds box's AudioSpecificConfig): its sample entry says 2 for a mono
// file as ffmpeg writes one. 0 when it says none (no AAC, a layout given
// elsewhere, parametric stereo, which decodes to two).
int mp4_aac_channels(const ProbeInput *in) {
  uint64_t from = 0, to = in->size;
  for (const char *box : {"moov", "trak", "mdia", "minf", "stbl", "stsd"})
    if (!mp4_box(in, from, to, box, &from, &to)) return 0;
  unsigned char e[36];
  // stsd: version, flags and entry count, then the first sample entry.
  if (from + 8 + sizeof e > to || input_read(in, from + 8, e, sizeof e) != sizeof e ||
      memcmp(e + 4, "mp4a", 4) != 0)
    return 0;
  const uint64_t entry = from + 8, entry_end = entry + be32(e);
  if (entry_end > to) return 0;
  // A QuickTime sound entry of version 1 or 2 holds 16 or 36 bytes more.
  const int version = e[16] << 8 | e[17];
  const uint64_t boxes = entry + sizeof e + (version == 1 ? 16 : version == 2 ? 36 : 0);
  if (!mp4_box(in, boxes, entry_end, "esds", &from, &to)) return 0;
  unsigned char d[96];
  const size_t n =
      input_read(in, from, d, static_cast<size_t>(std::min<uint64_t>(sizeof d, to - from)));
  // Version and flags, then descriptors: tag, a length of 1 to 4 bytes, body.
  size_t at = 4;
  auto descriptor = [&](int tag) {
    if (at >= n || d[at] != tag) return false;
    at++;
    for (int k = 0; k < 4 && at < n; k++)
      if (!(d[at++] & 0x80)) return true;
    return false;
  };
  if (!descriptor(0x03) || at + 3 > n) return 0;  // ES descriptor
  const int flags = d[at + 2];
  at += 3;
  if (flags & 0x80) at += 2;                       // depends on a stream
  if ((flags & 0x40) && at < n) at += 1 + d[at];   // a URL
  if (flags & 0x20) at += 2;                       // an OCR stream
  if (!descriptor(0x04) || at + 13 > n) return 0;  // decoder configuration
  if (d[at] != 0x40) return 0;                     // not MPEG-4 audio
  at += 13;
  if (!descriptor(0x05) || at + 2 > n) return 0;  // AudioSpecificConfig
  // 5 bits of object type (31: 6 more), 4 of rate index (15: 24 more), 4 of channels.
  uint64_t bits = 0;
  for (size_t k = 0; k < 8; k++) bits = bits << 8 | (at + k < n ? d[at + k] : 0);
  int pos = 64;
  auto take = [&](int w) {
    pos -= w;
    return static_cast<int>((bits >> pos) & ((1u << w) - 1));
  };
  int object = take(5);
  if (object == 31) object = 32 + take(6);
  if (object == 29) return 0;  // parametric stereo
  if (take(4) == 15) take(24);
  const int config = take(4);
  return config >= 1 && config <= 6 ? config : config == 7 ? 8 : 0;
}

int container_of(const unsigned char *b, size_t n) {
  if (starts(b, n, 0, "fLaC")) return AUDIO_FLAC;
  if (starts(b, n, 0, "OggS")) {
    // The first page's packet names the codec.
    for (size_t i = 26; i + 8 <= n && i < 64; i++) {
      if (starts(b, n, i, "\x01vorbis")) return AUDIO_VORBIS;
      if (starts(b, n, i, "OpusHead")) return AUDIO_OPUS;
      if (starts(b, n, i,
                 "\x7f"
                 "FLAC"))
        return AUDIO_FLAC;
    }
    return -1;
  }
  if (starts(b, n, 0, "RIFF") && starts(b, n, 8, "WAVE")) return AUDIO_WAV;
  if (starts(b, n, 0, "FORM") && (starts(b, n, 8, "AIFF") || starts(b, n, 8, "AIFC")))
    return AUDIO_AIFF;
  if (starts(b, n, 4, "ftyp")) return AUDIO_MP4;
  return AUDIO_NONE;
}

uint32_t le32(const unsigned char *b) {
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// A WAV written to a pipe (`ffmpeg -f wav -` makes them) could not go back
// to write its sizes: RIFF's or the data chunk's says 0xFFFFFFFF, and the
// samples run to the end of the file. 1 with its figures in `p`; 0 for any
// other WAV TagLib did not read, which is damaged.
int streamed_wav(const ProbeInput *in, AudioProbe *p) {
  unsigned char b[24];
  if (input_read(in, 0, b, 12) != 12) return 0;
  const bool riff_open = le32(b + 4) == 0xFFFFFFFFu;
  unsigned channels = 0, rate = 0, byte_rate = 0;
  uint64_t at = 12;
  for (int chunks = 0; chunks < 64 && at + 8 <= in->size; chunks++) {
    if (input_read(in, at, b, 8) != 8) return 0;
    const uint32_t size = le32(b + 4);
    if (memcmp(b, "fmt ", 4) == 0 && size >= 16) {
      if (input_read(in, at + 8, b + 8, 16) != 16) return 0;
      channels = b[10] | (b[11] << 8);
      rate = le32(b + 12);
      byte_rate = le32(b + 16);
    } else if (memcmp(b, "data", 4) == 0) {
      if (!(riff_open || size == 0xFFFFFFFFu) || channels == 0 || rate == 0 || byte_rate == 0)
        return 0;
      const uint64_t bytes = in->size - (at + 8);
      p->rate = static_cast<long>(rate);
      p->channels = static_cast<int>(channels);
      p->kbps = static_cast<int>(byte_rate * 8ull / 1000);
      p->ms = static_cast<long long>(bytes * 1000 / byte_rate);
      return 1;
    }
    at += 8 + static_cast<uint64_t>(size) + (size & 1);
  }
  return 0;
}

// The properties TagLib finds in a container of the given format.
int probe_container(const ProbeInput *in, int format, AudioProbe *p) {
  quiet_taglib();
  InputStream s(in);
  std::unique_ptr<TagLib::File> file;
  switch (format) {
    case AUDIO_FLAC:
      if (in->size >= 4) {
        unsigned char b[4];
        input_read(in, 0, b, 4);
        if (memcmp(b, "OggS", 4) == 0) break;  // Ogg FLAC: the stream's figures below
      }
      file.reset(new TagLib::FLAC::File(&s, TagLib::ID3v2::FrameFactory::instance()));
      break;
    case AUDIO_VORBIS:
      file.reset(new TagLib::Ogg::Vorbis::File(&s));
      break;
    case AUDIO_OPUS:
      file.reset(new TagLib::Ogg::Opus::File(&s));
      break;
    case AUDIO_WAV:
      file.reset(new TagLib::RIFF::WAV::File(&s));
      break;
    case AUDIO_AIFF:
      file.reset(new TagLib::RIFF::AIFF::File(&s));
      break;
    case AUDIO_MP4:
      file.reset(new TagLib::MP4::File(&s));
      break;
  }
  p->format = format;
  p->audio_start = 0;
  p->audio_end = in->size;
  p->begins_as_audio = 1;
  if (format == AUDIO_MP4) {
    unsigned char b[64];
    p->begins_as_audio = mp4_of_audio(b, input_read(in, 0, b, sizeof b));
  }
  char name[32];
  audio_format_name(p, name, sizeof name);
  if (file) {
    const TagLib::AudioProperties *a = file->isValid() ? file->audioProperties() : nullptr;
    if (a && a->sampleRate() > 0 && a->channels() > 0) {
      p->rate = a->sampleRate();
      p->channels = a->channels();
      if (format == AUDIO_MP4)
        if (const int aac = mp4_aac_channels(in)) p->channels = aac;
      p->kbps = a->bitrate();
      p->ms = a->lengthInMilliseconds();
    } else if (format != AUDIO_WAV || !streamed_wav(in, p)) {
      char why[64];
      snprintf(why, sizeof why, "a damaged %s stream", name);
      not_audio(p, why);
      return 1;
    }
  }
  p->verdict = VERDICT_CONVERT;
  snprintf(p->reason, sizeof p->reason, "the player does not play %s", name);
  return 1;
}

int probe_any(const ProbeInput *in, AudioProbe *p) {
  memset(p, 0, sizeof *p);
  p->size = in->size;
  if (in->size == 0) {
    not_audio(p, "an empty file");
    return 1;
  }
  uint64_t head = 0;
  if (!skip_id3v2(in, &head)) {
    not_audio(p, "an ID3v2 tag that runs past the end of the file");
    return 1;
  }
  unsigned char b[64];
  size_t n = input_read(in, head, b, sizeof b);
  int format = container_of(b, n);
  if (format == -1) {
    not_audio(p, "an Ogg stream of no audio the player or Zuna knows");
    return 1;
  }
  if (format != AUDIO_NONE) return probe_container(in, format, p);
  uint64_t tail = tags_at_end(in, head);
  char change[sizeof p->reason] = "";
  if (!scan_mpeg(in, head, tail, p, change, sizeof change)) {
    not_audio(p, "no MPEG audio frames in sync");
    return 1;
  }
  judge_mpeg(p);
  // A stream whose frames change their kind, or whose frames more stretches
  // of other data break up than an upload leaves out, is converted.
  if (p->changes) {
    p->verdict = VERDICT_CONVERT;
    snprintf(p->reason, sizeof p->reason, "%s", change);
  } else if (p->gaps > AUDIO_MAX_GAPS && p->verdict == VERDICT_PLAYS) {
    p->verdict = VERDICT_CONVERT;
    snprintf(p->reason, sizeof p->reason,
             "its frames are broken up by more than %d stretches of other data", AUDIO_MAX_GAPS);
  }
  return 1;
}

}  // namespace

int container_after_tags(const ProbeInput *in, uint64_t *head) {
  *head = 0;
  if (!skip_id3v2(in, head)) return -2;
  unsigned char b[64];
  size_t n = input_read(in, *head, b, sizeof b);
  return container_of(b, n);
}

int lib_probe(const ProbeInput *in, AudioProbe *p) {
  return probe_any(in, p);
}
