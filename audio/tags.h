// A music file's tags and quick figures, for the screen's music rows and
// `zuna info`: read by TagLib, the play time, bit rate, rate and channels as
// TagLib finds them fast (an MPEG file's first frame and VBR header, no walk
// over the frames).
#pragma once

#include <cstddef>

/// Texts in UTF-8, "" when the file has none.
struct AudioTags {
  char artist[128];
  char title[128];
  char album[128];
  int track;  // 0 when none
  int disc;   // 0 when none
  int year;
  long long ms;  // play time, 0 when unknown
  int kbps;      // bit rate, 0 when unknown
  int rate;      // samples per second, 0 when unknown
  int channels;  // 0 when unknown
  // The format's name for a file the probe does not know and TagLib reads
  // ("WMA 2", "WavPack", "Monkey's Audio"), "" for any other.
  char format[32];
};

/// Reads the tags of the PC file at the DOS path: 1, or 0 when the file
/// cannot be read, holds no tag TagLib reads or the audio module cannot be
/// loaded (texts then "").
int audio_read_tags(const char *path, AudioTags *t);

/// The track and disc numbers of the ID3v2 tag at the start of the PC file
/// at the DOS path, read without TagLib: 1 with them in `*track` and
/// `*disc` (0 where the tag has none), or 0 when the file has no ID3v2 tag
/// this reads (none, or an unsynchronised one) or cannot be read.
int audio_id3_numbers(const char *path, int *track, int *disc);

/// The track and disc numbers that place the song at the DOS path in its
/// album: the ID3v2 tag's (audio_id3_numbers), else those of the tags
/// audio_read_tags reads; 0 where they give none. Answered from the library
/// index while it holds the file as it stands, so that a library already
/// seen is put in order without opening its songs.
void audio_album_numbers(const char *path, int *track, int *disc);
