// The few host services a command line needs beyond the DOS ones: absolute
// paths of what the user typed, whether a stream is a terminal, the size of
// a host file, the width of a terminal; and the files a piece of work holds
// while it writes them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// The absolute, resolved form of the host path `path` (relative to the
/// process's working directory): 1, or 0 with the system's reason in `why`.
int host_realpath(const char *path, std::string *out, char *why, size_t n);
/// 1 when the host path names a directory (links followed).
int host_is_dir(const char *path);
/// 1 when the host path is a symbolic link itself (to anything, or dangling).
int host_is_link(const char *path);
/// The names in the host directory `path`, "." and ".." aside, in no set
/// order: 1, or 0 when it cannot be read.
int host_dir_names(const char *path, std::vector<std::string> *out);
/// 1 when file descriptor `fd` (0, 1, 2) is a terminal.
int host_isatty(int fd);
/// The columns of the terminal on file descriptor `fd`; 80 when it has none
/// or does not say.
int host_columns(int fd);

/// Creates the host file `path` for writing, with the permissions `mode`
/// less the umask, only when nothing stands there (a link is not followed),
/// and marks it held by this process for as long
/// as the returned descriptor is open: an advisory lock, which ends with the
/// process however it ends. The descriptor, or -1 (errno set).
int host_create_held(const char *path, int mode);
/// Closes a descriptor of host_create_held, which ends the hold.
void host_close_held(int fd);
/// Removes the regular host file `path` unless a running process holds it
/// (host_create_held): what a piece of work that was killed left. 0 when
/// removed, -1 when held, not a regular file, or not there.
int host_remove_unheld(const char *path);
