// `zuna info DIR...`: what folders of songs come to on the player, per folder
// and in total: the songs, their play time, their size on the player (as an
// upload sends them, at 128 kbit/s, and at the rate --bitrate fit would
// choose), and whether they fit the player as it stands. No file is
// converted: a song to convert is sized from its play time (the size rule
// of the encoder, as the upload's plan estimates it), its decoder opened
// only when the probe gives no play time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// One song as the folder figures count it.
struct InfoSong {
  std::string name;       // its player name (CP437), for the room check's messages
  long long ms = 0;       // play time
  int64_t sent = 0;       // bytes an upload sends at the rate given (its frames, or converted)
  int64_t at128 = 0;      // bytes as an MP3 of 128 kbit/s
  bool converts = false;  // sent converted: its size follows the rate
};

/// The songs of one folder.
struct InfoFolder {
  std::string shown;  // the folder as typed, and its path below that
  std::vector<InfoSong> songs;
};

/// The blocks `songs` take on the player with the songs to convert at
/// `kbps` (0: at the sizes measured).
long info_blocks(const std::vector<const InfoSong *> &songs, int kbps);
/// Whether `songs` fit the player's directory as loaded (room and entries)
/// with the songs to convert at `kbps` (0: as measured).
bool info_fits(const std::vector<const InfoSong *> &songs, int kbps);
/// The highest standard rate at which `songs` fit, 0 when none does; for
/// songs with none to convert, their own rate's answer as -1 (fits) or 0.
int info_fit_rate(const std::vector<const InfoSong *> &songs);

class JsonOut;
/// Prints the table of the folders `dirs` (DOS paths, each taken with its
/// subfolders, shown as typed in `typed`), at the conversion rate `kbps`;
/// `player` when the player's directory is loaded. With `json`, the same
/// figures as members of the object it has open ("folders", "total",
/// "player", "kbps"). 1, or 0 when a folder or a song could not be read
/// (said).
int print_folder_info(const std::vector<std::string> &dirs, const std::vector<std::string> &typed,
                      int kbps, bool player, JsonOut *json = nullptr);
