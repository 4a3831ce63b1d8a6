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
  // When the listing failed: the folder that could not be read, as its
  // listed path below the one named (CP437; "" for that one).
  std::string unreadable;
};

/// Lists the folder at DOS path `dir`: its files, the songs whose tags give
/// a track number first, by disc and track number, then the others in name
/// order (A-Z folded, as the disk panel sorts); then with `recursive` each
/// subfolder's files the same way, the subfolders in name order. A link to a folder met below it
/// is not followed (it may lead back up, or out of the folder), as cp -r
/// does; a folder reached twice all the same (a bind mount) is read once.
/// 1, or 0 when the folder or a subfolder to read cannot be read (which, in
/// `out->unreadable`), with the system's reason in `why` (may be null).
int folder_files(const char *dir, bool recursive, FolderListing *out, char *why = nullptr,
                 size_t n = 0);

/// The folder a failed listing names: `named` (the folder listed, as the
/// user knows it) or its subfolder that could not be read below it, that
/// part in UTF-8 for the command line (`utf8`) or as listed for the screen.
std::string unreadable_folder(const std::string &named, const FolderListing &l, bool utf8);
