// Tags by TagLib, over the same read-only input as the probe.
#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "audio/libs.h"
#include "audio/probe.h"
#include "audio/stream_lib.h"
#include "audio/tags.h"

namespace {

void copy_text(const TagLib::String &s, char *out, size_t n) {
  snprintf(out, n, "%s", s.toCString(true));
  // Line breaks and other controls would break a row: spaces instead.
  for (char *c = out; *c; c++)
    if ((unsigned char)*c < 0x20) *c = ' ';
}

// The bit rate of the MPEG stream whose first frame starts at `at`: the
// frame header's own for a constant rate that LAME marked "Info" in that
// frame (TagLib averages the stream's bytes over its time, which puts a
// 128 kbit/s file at 129), else `average` as TagLib found it.
int mpeg_kbps(const ProbeInput *in, long at, int average) {
  unsigned char frame[40];
  if (at < 0 || input_read(in, (uint64_t)at, frame, sizeof frame) != sizeof frame) return average;
  AudioProbe p;
  if (!audio_from_header(frame, 0, &p) || p.layer != 3 || p.kbps <= 0) return average;
  // The tag follows the header and the side information (17 or 32 bytes for
  // MPEG-1, 9 or 17 for MPEG-2 and 2.5, mono or not).
  const int side = p.mpeg_version == 1 ? (p.channels == 1 ? 17 : 32) : (p.channels == 1 ? 9 : 17);
  return memcmp(frame + 4 + side, "Info", 4) == 0 ? p.kbps : average;
}

// The formats only the ffmpeg program decodes whose tags TagLib reads, by
// their first bytes: Windows Media (ASF), Monkey's Audio, WavPack.
enum Other { OTHER_NONE, OTHER_ASF, OTHER_APE, OTHER_WAVPACK };

int other_format(const ProbeInput *in) {
  static const unsigned char ASF[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  unsigned char b[16];
  const size_t n = input_read(in, 0, b, sizeof b);
  if (n == sizeof b && memcmp(b, ASF, sizeof ASF) == 0) return OTHER_ASF;
  if (n >= 4 && memcmp(b, "MAC ", 4) == 0) return OTHER_APE;
  if (n >= 4 && memcmp(b, "wvpk", 4) == 0) return OTHER_WAVPACK;
  return OTHER_NONE;
}

// The name info gives such a format, its codec for Windows Media.
const char *other_name(int other, const TagLib::AudioProperties *a) {
  if (other == OTHER_APE) return "Monkey's Audio";
  if (other == OTHER_WAVPACK) return "WavPack";
  switch (static_cast<const TagLib::ASF::Properties *>(a)->codec()) {
    case TagLib::ASF::Properties::WMA1:
      return "WMA 1";
    case TagLib::ASF::Properties::WMA2:
      return "WMA 2";
    case TagLib::ASF::Properties::WMA9Pro:
      return "WMA Pro";
    case TagLib::ASF::Properties::WMA9Lossless:
      return "WMA Lossless";
    default:
      return "ASF";
  }
}

}  // namespace

int lib_read_tags(const ProbeInput *in, AudioTags *t) {
  memset(t, 0, sizeof *t);
  quiet_taglib();
  uint64_t head = 0;
  const int format = container_after_tags(in, &head);
  InputStream s(in);
  const auto fast = TagLib::AudioProperties::Fast;
  std::unique_ptr<TagLib::File> file;
  const int other = format == AUDIO_NONE ? other_format(in) : OTHER_NONE;
  switch (format) {
    case AUDIO_NONE:
      if (other == OTHER_ASF)
        file.reset(new TagLib::ASF::File(&s, true, fast));
      else if (other == OTHER_APE)
        file.reset(new TagLib::APE::File(&s, true, fast));
      else if (other == OTHER_WAVPACK)
        file.reset(new TagLib::WavPack::File(&s, true, fast));
      else
        file.reset(new TagLib::MPEG::File(&s, TagLib::ID3v2::FrameFactory::instance(), true, fast));
      break;
    case AUDIO_FLAC:
      file.reset(new TagLib::FLAC::File(&s, TagLib::ID3v2::FrameFactory::instance(), true, fast));
      break;
    case AUDIO_VORBIS:
      file.reset(new TagLib::Ogg::Vorbis::File(&s, true, fast));
      break;
    case AUDIO_OPUS:
      file.reset(new TagLib::Ogg::Opus::File(&s, true, fast));
      break;
    case AUDIO_WAV:
      file.reset(new TagLib::RIFF::WAV::File(&s, true, fast));
      break;
    case AUDIO_AIFF:
      file.reset(new TagLib::RIFF::AIFF::File(&s, true, fast));
      break;
    case AUDIO_MP4:
      file.reset(new TagLib::MP4::File(&s, true, fast));
      break;
  }
  int ok = 0;
  if (file && file->isValid()) {
    if (const TagLib::Tag *tag = file->tag()) {
      copy_text(tag->artist(), t->artist, sizeof t->artist);
      copy_text(tag->title(), t->title, sizeof t->title);
      copy_text(tag->album(), t->album, sizeof t->album);
      t->track = (int)tag->track();
      t->year = (int)tag->year();
      ok = !tag->isEmpty();
    }
    // "2" or "2/3": the leading number.
    const TagLib::PropertyMap props = file->properties();
    const auto disc = props.find("DISCNUMBER");
    if (disc != props.end() && !disc->second.isEmpty()) {
      t->disc = disc->second.front().toInt();
      if (t->disc < 0) t->disc = 0;
    }
    if (const TagLib::AudioProperties *a = file->audioProperties()) {
      t->ms = a->lengthInMilliseconds();
      t->kbps = a->bitrate();
      t->rate = a->sampleRate();
      t->channels = a->channels();
      if (other != OTHER_NONE) snprintf(t->format, sizeof t->format, "%s", other_name(other, a));
      if (format == AUDIO_NONE && other == OTHER_NONE)
        t->kbps = mpeg_kbps(in, static_cast<TagLib::MPEG::File *>(file.get())->firstFrameOffset(),
                            t->kbps);
    }
  }
  file.reset();
  return ok;
}
