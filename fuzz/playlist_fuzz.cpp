// Fuzzes the playlist reader: arbitrary .m3u, .m3u8 and .pls text, read as
// an upload of the playlist reads it.
//
// Input: one byte picking the kind (its value mod 3: .m3u, .m3u8, .pls),
// then the playlist's text. It is written to C:/lists on a temporary drive
// that also holds songs beside it, below it, in another folder (the current
// one) and under a non-ASCII name, and a folder named like a song. Every song
// read must be one of those files, opened through its DOS path, named by the
// last part of that path; one in the current folder only when the text names
// that folder (a relative path is the playlist's, never the current
// folder's). A broken property aborts.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/test_support.h"
#include "session/playlist.h"

namespace {

const char *const SONGS[] = {"lists/rel.mp3", "lists/sub/deep.mp3", "music/a.mp3",
                             "music/\xc3\xa9t\xc3\xa9.mp3", "lists/Two Words.MP3"};
const char *const KINDS[] = {"m3u", "m3u8", "pls"};

struct Harness {
  ScopedHeadless screen;
  ScopedFakeClock clock;
  TempDrive drive;
  std::set<std::string> songs;  // their host paths

  Harness() {
    for (const char *s : SONGS) {
      drive.put(s, "ID3 song");
      songs.insert(drive.host(s));
    }
    drive.mkdir("lists/folder.mp3");
    if (dos::chdir("c:/music") != 0) abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Harness hs;
  if (size == 0) return 0;
  const std::string kind = KINDS[data[0] % 3];
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  hs.drive.put("lists/x." + kind, text);

  std::vector<PlaylistSong> songs;
  std::vector<std::string> errors;
  const std::string list = "c:/lists/x." + kind;
  FUZZ_CHECK(read_playlist(list.c_str(), &songs, &errors) == 1);
  FUZZ_CHECK(songs.size() <= static_cast<size_t>(PLAYLIST_MAX_SONGS));

  const std::string music = hs.drive.host("music") + "/";
  for (const PlaylistSong &s : songs) {
    std::string host;
    FUZZ_CHECK(dos::host_path(s.path.c_str(), &host) == 0);
    FUZZ_CHECK(hs.songs.count(host) == 1);
    if (host.compare(0, music.size(), music) == 0)
      FUZZ_CHECK(text.find("music") != std::string::npos);
    FILE *f = dos::fopen(s.path.c_str(), "rb");
    FUZZ_CHECK(f != nullptr);
    fclose(f);
    FUZZ_CHECK(!s.name.empty() && s.name.find_first_of("/\\") == std::string::npos);
    FUZZ_CHECK(s.path.size() > s.name.size() &&
               s.path.compare(s.path.size() - s.name.size(), s.name.size(), s.name) == 0);
  }
  return 0;
}
