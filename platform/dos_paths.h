// DOS paths to host paths and back, for the dos_*.cpp files.
#pragma once

#include <string>
#include <vector>

namespace dos {

/// true for "/" and "\", the separators of a DOS path.
bool is_sep(char c);
/// true when `p` begins with a drive letter and a colon ("d:").
bool drive_prefix(const char *p);
/// The host path of `parts` below `root`; "/" when both are empty.
std::string join(const std::string &root, const std::vector<std::string> &parts);
/// Resolves a DOS path component by component into a drive index and host
/// components: ".." drops the last component (never past the root), "." is
/// skipped, and a CP437 name becomes the host name it was listed for or else
/// its UTF-8 form. false when the drive does not exist.
bool resolve(const char *path, int *drive, std::vector<std::string> *parts);
/// Moves drive `d`'s current directory up to the nearest one that still exists.
void settle_cwd(int d);
/// The DOS form of host components below drive `d`'s root: "c:/home/ann",
/// each part as a listing shows it.
std::string dos_form(int d, const std::vector<std::string> &parts);

}  // namespace dos
