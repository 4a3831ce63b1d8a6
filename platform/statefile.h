// The program's own state on the host: small files under
// $XDG_STATE_HOME/zuna (else ~/.local/state/zuna), written so that a crash
// or a power cut leaves either the old file or the new one, never a torn one.
#pragma once

#include <cstddef>
#include <string>

/// Creates the host directory `dir` and its missing parents (mode 0700, as for
/// a user's own data). 1, or 0 with the reason in `why`.
int host_make_dirs(const char *dir, char *why, size_t n);

/// The absolute form of the host path `path`: an existing file's canonical
/// path, else `path` joined to the working directory when relative. 1, or 0
/// when it cannot be formed.
int host_absolute(const char *path, std::string *out);

/// The state directory's host path, created when missing. 1, or 0 with the
/// reason in `why` (no HOME and no absolute XDG_STATE_HOME, or no way to create it).
int state_dir(std::string *out, char *why, size_t n);

/// Writes the `n` bytes at `p` as the file `name` of the state directory:
/// to a temporary name, flushed with fsync, renamed over `name`, and the
/// directory flushed. 1, or 0 with the reason (the old file, if any, intact).
int state_write(const char *name, const void *p, size_t n, char *why, size_t wn);

/// The cache directory's host path ($XDG_CACHE_HOME/zuna, else
/// ~/.cache/zuna) without creating it; false when neither names one.
bool cache_dir_path(std::string *out);
/// The cache directory's host path ($XDG_CACHE_HOME/zuna, else
/// ~/.cache/zuna), created when missing. 1, or 0 with the reason in `why`.
int cache_dir(std::string *out, char *why, size_t n);
/// Writes the `n` bytes at `p` as the file `name` of the cache directory, as
/// state_write does but without flushing to the disk: a reader finds the
/// old file or the new one whole. A file that holds those bytes already is
/// left untouched. 1, or 0 with the reason.
int cache_write(const char *name, const void *p, size_t n, char *why, size_t wn);

/// Replaces the file `name` of the cache directory with the `n` bytes at
/// `p`, with no same-bytes check (for a file built afresh): written to a
/// temporary file of this process's own, created exclusively (never through
/// a link, never another writer's), then renamed over `name`. A reader finds
/// the old file or the new one whole, and so do two writers at once. 1, or
/// 0 with the reason.
int cache_replace(const char *name, const void *p, size_t n, char *why, size_t wn);
/// Reads the file `name` of the cache directory whole into `out`: 1, or 0
/// when there is none or it cannot be read (a link, a FIFO or a device of
/// that name is not followed or opened).
int cache_read(const char *name, std::string *out);

/// The settings file's host path ($XDG_CONFIG_HOME/zuna/zuna.conf, else
/// ~/.config/zuna/zuna.conf); false when neither names one.
bool config_file_path(std::string *out);
/// Reads the settings file into `text`, at most `max` bytes: 1 with its
/// bytes, 0 when there is none, -1 when it is there but cannot be read (a
/// folder, a link, no right to read it), with the reason in `why`.
int config_read(std::string *text, size_t max, char *why, size_t n);
/// Reads the file `name` of the state directory into `p`, at most `max` bytes:
/// the bytes read, or -1 when there is no such file or it cannot be read. A
/// link, a FIFO or a device of that name is not followed or opened: -1.
long state_read(const char *name, void *p, size_t max);

/// Removes the file `name` of the state directory and flushes the directory:
/// 1 when it is gone (or was never there), else 0 with the reason in `why`
/// when not null ("cannot remove PATH: REASON").
int state_remove(const char *name, char *why = nullptr, size_t wn = 0);
