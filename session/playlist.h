// Playlists: the songs an .m3u, .m3u8 or .pls file lists, in its order, as
// files an upload can take.
//
// .m3u and .m3u8 hold one path a line; blank lines, comments and "#EXT"
// lines (every line that begins with "#") are skipped. .pls holds "FileN="
// lines, taken in the order of N. A path is absolute or relative to the
// playlist's directory; "\" is taken as "/", and a leading "x:/" names that
// drive. A "file:" URL is the local path it names, percent-decoded; other
// URLs (and a file on another host) are refused. .m3u8 is UTF-8; an .m3u or
// .pls line is taken as its bytes stand, and when no file is found so and the
// line is not UTF-8, as Windows-1252 (Latin-1) text, then as CP437 text (a
// playlist written on a DOS PC).
//
// A playlist listed in a playlist is read in its place, its songs taken
// there; one that is being read already (the playlist itself, or one that
// leads back to it) is reported and not read again, and so is one nested
// more than PLAYLIST_MAX_DEPTH deep.
//
// A song comes back as the DOS path of its file (CP437, as the disk panel
// lists names) and its player name: the last part of that path, which is the
// name the upload stores.
#pragma once

#include <string>
#include <vector>

/// Songs read from one playlist at most; the lines after them are not read.
constexpr int PLAYLIST_MAX_SONGS = 1024;
/// Playlists read inside one another at most, the outermost one counted.
constexpr int PLAYLIST_MAX_DEPTH = 8;
/// Bytes of a playlist line at most; a longer line is reported and skipped.
constexpr int PLAYLIST_MAX_LINE = 4096;
/// Unusable entries of one playlist reported one by one at most; the others
/// are counted in one last text, so a list of a thousand lost songs does not
/// ask a thousand times.
constexpr int PLAYLIST_MAX_ERRORS = 10;

struct PlaylistSong {
  std::string path;  // DOS path of the song's file
  std::string name;  // its player name: the last part of `path`
};

/// 1 when `name` ends in ".m3u", ".m3u8" or ".pls", in any letter case.
int is_playlist(const char *name);

/// Reads the playlist at the DOS path `playlist`, appending the songs it lists
/// that can be opened as regular files to `songs`, in play order (a playlist
/// it lists read in its place, PLAYLIST_MAX_SONGS in all at most). Each entry
/// that cannot be used (a URL, a missing or unreadable file, a line too long,
/// a playlist too deep) is skipped, with its reason appended to `errors` as a
/// text for "Error: %s" (CP437, like the names on screen): "cannot open
/// 'ENTRY' listed in 'NAME'", NAME being the playlist's last path part, and
/// for a URL ": " and why; past PLAYLIST_MAX_ERRORS of them, one more text
/// counts the rest ("N more entries listed in 'NAME' cannot be opened"). A
/// playlist listed that is being read already takes no song away: "'ENTRY'
/// listed in 'NAME' is a playlist being read already: not read again" goes to
/// `notes` (to `errors` when `notes` is null). Returns 1 when the playlist was
/// read, 0 when it cannot be opened ("cannot open 'NAME'" in `errors`).
int read_playlist(const char *playlist, std::vector<PlaylistSong> *songs,
                  std::vector<std::string> *errors, std::vector<std::string> *notes = nullptr);
