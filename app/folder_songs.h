// The files an upload of a folder looks at: the folder's own, an album's
// songs in the disc and track order their tags give, else in name order,
// then (when asked) each subfolder's the same way, the subfolders in name
// order. The player keeps one flat
// list of names, so a folder's files all go up under their own names; which
// of them are songs the upload's plan decides (UploadPlan::music).
#pragma once

#include <string>
#include <vector>

/// One file of a folder.
struct FolderFile {
  std::string path;   // DOS path
  std::string name;   // its listed name (CP437): the player name it goes up under
  std::string below;  // its listed path below the folder named ("CD1/01.mp3"), for messages
};

/// What a folder holds for an upload.
struct FolderListing {
  std::vector<FolderFile> files;     // in the order they go up
  std::vector<std::string> folders;  // DOS paths of the folders read, the one named first
  std::vector<std::string> links;    // links to folders met below it ("CD2/up"): not followed
  bool more_below = false;           // it has subfolders that were not read
};

/// Lists the folder at DOS path `dir`: its files, the songs whose tags give
/// a track number first, by disc and track number, then the others in name
/// order (A-Z folded, as the disk panel sorts); then with `recursive` each
/// subfolder's files the same way, the subfolders in name order. A link to a folder met below it
/// is not followed (it may lead back up, or out of the folder), as cp -r
/// does; a folder reached twice all the same (a bind mount) is read once.
/// 1, or 0 when the folder cannot be read.
int folder_files(const char *dir, bool recursive, FolderListing *out);
