// MPEG audio frame headers: the bit rates a header's index names, by version
// and layer, and the four bytes of the header the conversion's MP3 starts
// with. The one table of the program and the audio module.
#pragma once

#include <cstddef>

/// kbit/s by bit rate index (0 is free format, 15 no rate): MPEG-1 Layer I,
/// II and III; MPEG-2 and 2.5 Layer I; MPEG-2 and 2.5 Layer II and III.
inline constexpr int MPEG_KBPS[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};

/// The row of MPEG_KBPS for `version` (1, 2 or 25 for 2.5) and `layer`
/// (1..3), -1 for a layer out of range.
constexpr int mpeg_kbps_row(int version, int layer) {
  if (layer < 1 || layer > 3) return -1;
  return version == 1 ? layer - 1 : layer == 1 ? 3 : 4;
}

/// The bit rate of header index `index`: 0 for free format or an index out of range.
constexpr int mpeg_kbps(int version, int layer, int index) {
  const int row = mpeg_kbps_row(version, layer);
  return row >= 0 && index >= 0 && index < 15 ? MPEG_KBPS[row][index] : 0;
}

/// The header index of `kbps` for that version and layer, 0 when it has none.
constexpr int mpeg_kbps_index(int version, int layer, int kbps) {
  const int row = mpeg_kbps_row(version, layer);
  for (int i = 1; row >= 0 && i < 15; i++)
    if (MPEG_KBPS[row][i] == kbps) return i;
  return 0;
}

/// The first header of the MP3 the conversion makes (MPEG-1 Layer III, no
/// CRC, 44.1 kHz, no padding, the original bit) at `kbps`, mono for
/// `channels` 1, else joint stereo, in file order. The encoder may choose
/// plain stereo for a frame; the file's own first bytes then tell.
void mp3_frame_header(int kbps, int channels, unsigned char head[4], int mark = 0);

/// How a conversion's headers tell that its loudness was changed, so that
/// the player's own directory (size and first four bytes) tells a levelled
/// copy from one that was not: the private bit set for a song brought to
/// the target alone, and beside it the original bit cleared for a song
/// given its album's gain. Players and decoders pass both bits over.
enum Mp3Mark { MP3_MARK_NONE = 0, MP3_MARK_TRACK = 1, MP3_MARK_ALBUM = 2 };
