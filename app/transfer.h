// The copy commands' rules without the screen, for the screen's F5 and the
// command line alike: how many files a batch may add, whether a whole batch
// fits, and one upload and one download done in the screen's order.
#pragma once

#include <cstddef>

#include "devicelink/crio.h"
#include "devicelink/room.h"

struct UploadSource;

/// Files one copy command takes at most.
constexpr int MAX_TO_COPY = 60;

/// The 32 KB blocks of a file of `bytes` bytes.
inline long blocks_of(long long bytes) {
  return static_cast<long>(blocks_for(bytes));
}
/// The refusal of a batch that would pass the player's 60 entries (%i: 60).
extern const char TOO_MANY_FILES[];

/// The question of a replacement that fits only once the old file is gone (%s: its name).
extern const char NO_ROOM_TO_KEEP[];
/// What a batch says of a name named twice (%s: the player name).
extern const char NAMED_TWICE[];
/// What a download batch says of a second player file of a name it takes
/// already (a foreign or damaged directory): a download takes the first
/// file of a name only (%s: the name).
extern const char HELD_TWICE[];

/// 1 when a file of `bytes` bytes can never be stored on the player: more
/// than its whole memory, or than a directory entry can describe (a signed
/// 32-bit size, a 16-bit block count); the refusal, naming `name`, in `why`.
int too_large_for_player(const char *name, long long bytes, char *why, size_t why_size);
/// The same test, the reason alone in `why` ("too large for the player (40 MB,
/// it holds 32 MB)").
int too_large_reason(long long bytes, char *why, size_t why_size);
/// 1 when a batch that has collected `collected` files may take one more: the
/// player's files and the batch stay under the directory's 60 entries.
int batch_has_room(int collected);

/// One file of an upload batch as the capacity check sees it.
struct BatchItem {
  const char *name;     // player name (CP437), for the message
  long long bytes;      // its size
  int replaced_blocks;  // blocks of the player file it replaces, -1 for none
};
/// 1 when the whole batch fits the player's directory as now loaded, once
/// `freed_entries` files of `freed_blocks` blocks are deleted first, file
/// after file in the upload order (a replaced file keeps its blocks and entry
/// until the new one is stored); else 0 with what is missing in `why`.
int batch_fits(const BatchItem *items, int n, int freed_entries, long freed_blocks, char *why,
               size_t why_size);
/// The same against the directory `dir`.
int batch_fits_in(const CDirBlock &dir, const BatchItem *items, int n, int freed_entries,
                  long freed_blocks, char *why, size_t why_size);

/// The room rule's verdict on the batch against the directory `dir` (as
/// batch_fits_in): 1 when it fits, else 0 with where it fails in `v`.
int batch_verdict_in(const CDirBlock &dir, const BatchItem *items, int n, int freed_entries,
                     long freed_blocks, RoomVerdict *v);

/// Uploads the measured source `src` (a PC file: PcFileSource) under its
/// player name and stores the directory; with `replace`, the new file takes
/// the place of the player's first file of that name in the same store, so a
/// failed transfer never writes over it. When the player has room for the
/// new file only once the old one is gone, the user is asked
/// (NO_ROOM_TO_KEEP): yes deletes the old one first (entry and directory
/// store), no leaves this file. Every failure is
/// reported through `report` (its reason in last_error) when it happens: a
/// failed upload and then a failed reload are two reasons of one call, so
/// the caller says each with its screen's or command line's words (a hook
/// with no text, not a second channel). After a failed upload with `more`
/// files to follow, the player's directory is reloaded.
/// 1 when the file was stored; 0 when not; -1 when the batch must stop: an
/// end signal stopped the upload (nothing reported, the directory as before
/// the file), or the directory could not be reloaded.
int upload_source(UploadSource &src, bool replace, bool more, void (*report)());

/// What a download came to.
enum Download {
  DOWNLOAD_FAILED,   // no copy (the reason in last_error and cRio->m_iIDError)
  DOWNLOAD_WHOLE,    // the copy is whole
  DOWNLOAD_DAMAGED,  // a copy read with a wrong checksum is kept (the warning in last_error)
};
/// Downloads the player's file `file` into the current directory under that
/// name (WUBO_get_file): written as FILE.zuna-part and renamed to FILE once
/// whole, so a kill part-way never leaves a short file under the song's
/// name. A PC file (or FIFO, link) of that name already there stays until
/// the new copy is whole, then gives way; a copy kept with a wrong checksum
/// stands in its place. A directory of that name is never replaced.
Download download_file(const char *file);
