// Playlists: reading .m3u, .m3u8 and .pls files into the songs they list.
#include "session/playlist.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/hostfs.h"

namespace {

enum Kind { NOT_A_PLAYLIST, M3U, M3U8, PLS };

int ends_with_folded(const char *s, const char *tail) {
  size_t n = strlen(s), t = strlen(tail);
  return n >= t && dos::stricmp(s + n - t, tail) == 0;
}

Kind kind_of(const char *name) {
  if (ends_with_folded(name, ".m3u8")) return M3U8;
  if (ends_with_folded(name, ".m3u")) return M3U;
  if (ends_with_folded(name, ".pls")) return PLS;
  return NOT_A_PLAYLIST;
}

// One line without its end; false at the end of the file. A line longer than
// PLAYLIST_MAX_LINE is read to its end but comes back marked `too_long`.
bool read_line(FILE *f, std::string *line, bool *too_long) {
  line->clear();
  *too_long = false;
  int c = getc(f);
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    if (line->size() < static_cast<size_t>(PLAYLIST_MAX_LINE))
      line->push_back(static_cast<char>(c));
    else
      *too_long = true;
    c = getc(f);
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

bool blank(const std::string &s) {
  return s.find_first_not_of(" \t") == std::string::npos;
}

// "scheme://": a stream or a remote file, which the player cannot be given.
bool is_url(const std::string &s) {
  size_t i = 0;
  while (i < s.size() &&
         (isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
    i++;
  return i > 1 && s.compare(i, 3, "://") == 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

// A "file:" URL's local path, percent-decoded: "file:///home/a%20b.mp3" and
// "file://localhost/home/..." are "/home/a b.mp3", "file:///C:/music/x.mp3"
// (written on Windows) is "C:/music/x.mp3". 0 with the reason when the URL
// names another host or an escape stands for no byte of a path.
int file_url_path(const std::string &url, std::string *path, const char **why) {
  std::string rest = url.substr(5);  // after "file:"
  if (rest.compare(0, 2, "//") == 0) {
    size_t slash = rest.find('/', 2);
    std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    if (!host.empty() && dos::stricmp(host.c_str(), "localhost") != 0) {
      *why = "a file on another computer";
      return 0;
    }
    rest = slash == std::string::npos ? std::string() : rest.substr(slash);
  }
  if (rest.empty() || rest[0] != '/') {
    *why = "a file URL without a path";
    return 0;
  }
  path->clear();
  for (size_t i = 0; i < rest.size(); i++) {
    int hi, lo;
    if (rest[i] == '%' && i + 2 < rest.size() && (hi = hex_digit(rest[i + 1])) >= 0 &&
        (lo = hex_digit(rest[i + 2])) >= 0) {
      int byte = hi * 16 + lo;
      if (byte == 0) {
        *why = "a file URL with a zero byte in its path";
        return 0;
      }
      path->push_back(static_cast<char>(byte));
      i += 2;
    } else {
      path->push_back(rest[i]);
    }
  }
  // "/C:/..." is a drive's path.
  unsigned char d = path->size() >= 4 ? static_cast<unsigned char>((*path)[1]) : 0;
  if ((d | 0x20) >= 'a' && (d | 0x20) <= 'z' && (*path)[2] == ':' && (*path)[3] == '/')
    path->erase(0, 1);
  return 1;
}

// Unicode code points of the Windows-1252 bytes 0x80-0x9F; 0 where the code
// page has no character. 0xA0-0xFF are Latin-1's, the same code points.
const uint16_t cp1252_high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The UTF-8 form of Windows-1252 (and so Latin-1) text; 0 when it holds a
// byte the code page leaves without a character.
int cp1252_to_utf8(const std::string &s, std::string *out) {
  out->clear();
  for (unsigned char c : s) {
    uint32_t u = c;
    if (c >= 0x80 && c < 0xA0) {
      u = cp1252_high[c - 0x80];
      if (u == 0) return 0;
    }
    utf8_append(out, u);
  }
  return 1;
}

// The host path an entry names, `\` taken as `/`: absolute, on a drive
// ("d:/music/a.mp3"), or relative to the playlist's host directory.
bool host_of(std::string entry, const std::string &list_dir, std::string *host) {
  std::replace(entry.begin(), entry.end(), '\\', '/');
  unsigned char c0 = entry.empty() ? 0 : static_cast<unsigned char>(entry[0]);
  if (((c0 | 0x20) >= 'a' && (c0 | 0x20) <= 'z') && entry.size() >= 3 && entry[1] == ':' &&
      entry[2] == '/') {
    std::string root;
    if (dos::host_path(entry.substr(0, 3).c_str(), &root) != 0) return false;
    *host = root + "/" + entry.substr(3);
  } else if (c0 == '/') {
    *host = entry;
  } else {
    *host = list_dir + "/" + entry;
  }
  return true;
}

// The song at a host path when it is a regular file that opens.
bool song_at(const std::string &host, PlaylistSong *song) {
  std::string path;
  if (dos::dos_path(host.c_str(), &path) != 0) return false;
  dos::stat_t st;
  if (dos::stat(path.c_str(), &st) != 0 || (st.st_attrib & dos::FA_ARCH) == 0) return false;
  FILE *f = dos::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  dos::fclose(f);
  song->path = path;
  song->name = dos::last_part(path.c_str());
  return true;
}

// The entry as the screen shows it: CP437.
std::string shown(const std::string &entry, bool utf8_only) {
  if (!utf8_only && !utf8_valid(entry.c_str())) return entry;
  std::string out;
  utf8_to_cp437(entry.c_str(), &out);
  return out;
}

// The playlists being read, outermost first, by their resolved host paths,
// and where the outermost one's songs begin in the list.
struct Reading {
  std::vector<std::string> lists;
  size_t first = 0;
};

int read_list(const char *playlist, Reading *reading, std::vector<PlaylistSong> *songs,
              std::vector<std::string> *errors, std::vector<std::string> *notes);

// The host path a DOS path names, resolved; the unresolved one when it
// cannot be.
std::string resolved(const std::string &dos_path) {
  std::string host, real;
  char why[64];
  if (dos::host_path(dos_path.c_str(), &host) != 0) return dos_path;
  return host_realpath(host.c_str(), &real, why, sizeof why) ? real : host;
}

struct Reader {
  std::string list_dir;   // host directory of the playlist
  std::string list_name;  // its last part, CP437
  bool utf8_only;
  std::vector<PlaylistSong> *songs;
  std::vector<std::string> *errors;
  std::vector<std::string> *notes;
  Reading *reading;
  int refused = 0;  // entries left out, said in errors
  int looped = 0;   // playlists being read already, said in notes

  // Why an entry is left out.
  enum LeftOut { CANNOT_OPEN, LOOPS_BACK, TOO_DEEP };

  // An entry left out is said in `errors` up to PLAYLIST_MAX_ERRORS of them,
  // with the reason when there is one beyond its not opening; the others are
  // only counted.
  void report(LeftOut kind, const std::string &entry, const char *why = nullptr) {
    // A loop takes no song away: the playlist it leads to is being read whole.
    const bool note = kind == LOOPS_BACK && notes;
    if (++(note ? looped : refused) > PLAYLIST_MAX_ERRORS) return;
    char msg[PLAYLIST_MAX_LINE + 256];
    const std::string e = shown(entry, utf8_only);
    const char *l = list_name.c_str();
    if (kind == LOOPS_BACK)
      snprintf(msg, sizeof msg,
               "'%s' listed in '%s' is a playlist being read already: not read again", e.c_str(),
               l);
    else if (kind == TOO_DEEP)
      snprintf(msg, sizeof msg, "'%s' listed in '%s' lies too deep among playlists: not read",
               e.c_str(), l);
    else
      snprintf(msg, sizeof msg, "cannot open '%s' listed in '%s'%s%s", e.c_str(), l,
               why ? ": " : "", why ? why : "");
    (note ? notes : errors)->push_back(msg);
  }

  void refuse(const std::string &entry, const char *why = nullptr) {
    report(CANNOT_OPEN, entry, why);
  }

  bool full() const {
    return songs->size() - reading->first >= static_cast<size_t>(PLAYLIST_MAX_SONGS);
  }

  // A playlist listed here is read in its place, once on the way: one being
  // read already (this one, or one that leads here) would never end, and one
  // too deep is as good as such a loop.
  void nested(const std::string &entry, const PlaylistSong &list) {
    const std::string real = resolved(list.path);
    const std::vector<std::string> &open = reading->lists;
    if (std::find(open.begin(), open.end(), real) != open.end())
      report(LOOPS_BACK, entry);
    else if (open.size() >= static_cast<size_t>(PLAYLIST_MAX_DEPTH))
      report(TOO_DEEP, entry);
    else
      read_list(list.path.c_str(), reading, songs, errors, notes);
  }

  void take(const std::string &entry, bool too_long) {
    if (full()) return;
    if (too_long) {
      refuse(entry);
      return;
    }
    std::string path = entry;
    if (entry.size() >= 5 && dos::stricmp(entry.substr(0, 5).c_str(), "file:") == 0) {
      const char *why = nullptr;
      if (file_url_path(entry, &path, &why) == 0) {
        refuse(entry, why);
        return;
      }
    } else if (is_url(entry)) {
      refuse(entry, "a URL, not a file on this computer");
      return;
    }
    // The bytes as they stand first. A line that is not UTF-8 was written in
    // an 8-bit code page: Windows-1252 (Latin-1), what the players of the
    // 1990s wrote, then CP437, a playlist made on a DOS PC; each names the
    // host file by its UTF-8 form.
    std::string forms[3] = {path, std::string(), std::string()};
    int n = 1;
    if (!utf8_only && !utf8_valid(path.c_str())) {
      if (cp1252_to_utf8(path, &forms[n]) == 1) n++;
      forms[n++] = cp437_to_utf8(path.c_str());
    }
    for (int i = 0; i < n; i++) {
      std::string host;
      PlaylistSong song;
      if (host_of(forms[i], list_dir, &host) && song_at(host, &song)) {
        if (is_playlist(song.name.c_str()))
          nested(entry, song);
        else
          songs->push_back(song);
        return;
      }
    }
    refuse(entry);
  }
};

struct PlsEntry {
  long n;
  std::string path;
  bool too_long;
};

// "FileN=path" (the key in any letter case; blanks around the "=", as an INI
// file may have them): N and the path.
bool pls_file_line(const std::string &line, long *n, std::string *path) {
  if (line.size() < 6 || dos::stricmp(line.substr(0, 4).c_str(), "file") != 0) return false;
  size_t i = 4;
  long v = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    if (v < 100000000) v = v * 10 + (line[i] - '0');
    i++;
  }
  size_t digits_end = i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  if (digits_end == 4 || i >= line.size() || line[i] != '=') return false;
  i++;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  *n = v;
  *path = line.substr(i);
  return true;
}

}  // namespace

int is_playlist(const char *name) {
  return kind_of(name) != NOT_A_PLAYLIST ? 1 : 0;
}

int read_playlist(const char *playlist, std::vector<PlaylistSong> *songs,
                  std::vector<std::string> *errors, std::vector<std::string> *notes) {
  Reading reading;
  reading.first = songs->size();
  return read_list(playlist, &reading, songs, errors, notes);
}

namespace {

int read_list(const char *playlist, Reading *reading, std::vector<PlaylistSong> *songs,
              std::vector<std::string> *errors, std::vector<std::string> *notes) {
  Reader r;
  r.list_name = dos::last_part(playlist);
  r.utf8_only = kind_of(playlist) == M3U8;
  r.songs = songs;
  r.errors = errors;
  r.notes = notes;
  r.reading = reading;
  std::string host;
  FILE *f = nullptr;
  if (dos::host_path(playlist, &host) == 0) f = dos::fopen(playlist, "rb");
  if (f == nullptr) {
    char msg[512];
    snprintf(msg, sizeof msg, "cannot open '%s'", r.list_name.c_str());
    errors->push_back(msg);
    return 0;
  }
  r.list_dir = host.substr(0, host.find_last_of('/'));
  reading->lists.push_back(resolved(playlist));

  const bool pls = kind_of(playlist) == PLS;
  std::vector<PlsEntry> numbered;
  std::string line;
  bool too_long;
  bool at_start = true;
  while (read_line(f, &line, &too_long)) {
    if (at_start && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    at_start = false;
    if (pls) {
      long n;
      std::string path;
      if (pls_file_line(line, &n, &path) && !blank(path)) numbered.push_back({n, path, too_long});
      if (numbered.size() >= static_cast<size_t>(PLAYLIST_MAX_SONGS)) break;
      continue;
    }
    if (blank(line) || line[0] == '#') continue;
    r.take(line, too_long);
    if (r.full()) break;
  }
  dos::fclose(f);
  std::stable_sort(numbered.begin(), numbered.end(),
                   [](const PlsEntry &a, const PlsEntry &b) { return a.n < b.n; });
  for (const PlsEntry &e : numbered) r.take(e.path, e.too_long);
  reading->lists.pop_back();
  if (r.refused > PLAYLIST_MAX_ERRORS) {
    char msg[512];
    snprintf(msg, sizeof msg, "%d more entries listed in '%s' cannot be opened",
             r.refused - PLAYLIST_MAX_ERRORS, r.list_name.c_str());
    errors->push_back(msg);
  }
  return 1;
}

}  // namespace
