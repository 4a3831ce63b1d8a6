// A folder's files for an upload.
#include "app/folder_songs.h"

#include <errno.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/diskpanel.h"
#include "audio/names.h"
#include "audio/tags.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/hostfs.h"

namespace {

// Which file system object a folder is: a link to a folder already read
// names the same one.
using FolderId = std::pair<uint64_t, uint64_t>;

// A listed name (CP437) and the name the PC holds (UTF-8), by which names
// are put in order, as the disk panel orders them: the listing writes "?"
// for a character CP437 lacks, and its bytes above 0x7F are not UTF-8.
struct Named {
  std::string name, pc;
};

Named named(const std::string &dir, const std::string &listed) {
  for (unsigned char c : listed) {
    if (c < 0x80 && c != '?') continue;
    std::string host;
    if (dos::host_path((dir + "\\" + listed).c_str(), &host) != 0) break;
    return {listed, host.substr(host.rfind('/') + 1)};
  }
  return {listed, listed};
}

bool by_name(const Named &a, const Named &b) {
  return hd_name_compare(a.pc.c_str(), b.pc.c_str()) < 0;
}

// Where a file stands among its folder's: the songs whose tags give a track
// number first, by disc and track, then the others by name.
struct Place : Named {
  int disc = 0, track = 0;  // track 0: no number
};

bool by_place(const Place &a, const Place &b) {
  if ((a.track > 0) != (b.track > 0)) return a.track > 0;
  if (a.track > 0) {
    const int da = a.disc > 0 ? a.disc : 1, db = b.disc > 0 ? b.disc : 1;
    if (da != db) return da < db;
    if (a.track != b.track) return a.track < b.track;
  }
  return by_name(a, b);
}

// The files of folder `dir` in their places: a single song, or a folder
// whose songs have no tags, stays in name order.
void sort_songs(const std::string &dir, std::vector<std::string> *files) {
  std::vector<Place> places;
  int songs = 0;
  for (const std::string &n : *files) {
    places.push_back({named(dir, n)});
    songs += audio_named_as_music(n.c_str());
  }
  if (songs > 1) {
    for (Place &p : places) {
      if (!audio_named_as_music(p.name.c_str())) continue;
      audio_album_numbers((dir + "\\" + p.name).c_str(), &p.track, &p.disc);
    }
  }
  std::stable_sort(places.begin(), places.end(), by_place);
  for (size_t i = 0; i < places.size(); i++) (*files)[i] = std::move(places[i].name);
}

// Lists folder `dir` (`below` the one named) into `out`: 1, or 0 with errno
// and the folder in out->unreadable when it, or one below it, cannot be read.
int read_folder(const std::string &dir, const std::string &below, bool recursive,
                std::vector<FolderId> *seen, FolderListing *out) {
  dos::stat_t st;
  if (dos::stat(dir.c_str(), &st) != 0) {
    out->unreadable = below;
    return 0;
  }
  const FolderId id{st.st_dev, st.st_ino};
  if (std::find(seen->begin(), seen->end(), id) != seen->end()) return 1;
  seen->push_back(id);
  out->folders.push_back(dir);

  const std::string pattern = dir + "\\" + filemask;
  std::vector<std::string> files;
  std::vector<Named> subs;
  dos::ffblk f;
  int done = dos::findfirst(pattern.c_str(), &f, FILE_SEARCH);
  if (done && errno) {
    out->unreadable = below;
    return 0;
  }
  for (; !done; done = dos::findnext(&f)) files.push_back(f.ff_name);
  done = dos::findfirst(pattern.c_str(), &f, DIR_SEARCH);
  if (done && errno) {
    out->unreadable = below;
    return 0;
  }
  for (; !done; done = dos::findnext(&f)) {
    // A folder with none but the read-only, hidden and archive bits, as the panel lists them.
    if ((f.ff_attrib & ~0x23) == dos::FA_DIREC && strcmp(f.ff_name, ".") != 0 &&
        strcmp(f.ff_name, "..") != 0)
      subs.push_back(named(dir, f.ff_name));
  }
  sort_songs(dir, &files);
  std::stable_sort(subs.begin(), subs.end(), by_name);
  for (const std::string &n : files)
    out->files.push_back({dir + "\\" + n, n, below.empty() ? n : below + "/" + n});
  if (!recursive) {
    out->more_below = out->more_below || !subs.empty();
    return 1;
  }
  for (const Named &sub : subs) {
    const std::string &s = sub.name;
    const std::string path = dir + "\\" + s, named = below.empty() ? s : below + "/" + s;
    std::string host;
    if (dos::host_path(path.c_str(), &host) != 0 || host_is_link(host.c_str()))
      out->links.push_back(named);
    else if (!read_folder(path, named, true, seen, out))
      return 0;
  }
  return 1;
}

}  // namespace

int folder_files(const char *dir, bool recursive, FolderListing *out, char *why, size_t n) {
  *out = FolderListing();
  std::vector<FolderId> seen;
  errno = ENOTDIR;
  if (dos::entry_at(dir) == dos::ENTRY_DIR && read_folder(dir, "", recursive, &seen, out)) return 1;
  // Nothing of a folder that is not wholly read is used: a sync would take
  // the songs left out for songs gone.
  const int e = errno;
  const std::string unreadable = out->unreadable;
  *out = FolderListing();
  out->unreadable = unreadable;
  if (why) snprintf(why, n, "%s", strerror(e ? e : EIO));
  return 0;
}

std::string unreadable_folder(const std::string &named, const FolderListing &l, bool utf8) {
  if (l.unreadable.empty()) return named;
  return named + (named.empty() || named.back() == '/' ? "" : "/") +
         (utf8 ? cp437_to_utf8(l.unreadable.c_str()) : l.unreadable);
}
