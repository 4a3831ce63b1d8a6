// The room rule: whether files fit the player, decided in one place from the
// directory itself.
//
// A file of n bytes takes n / 32768 blocks, rounded up, and one of the 60
// entries. The first upload into a directory whose block 0 is still marked
// free claims that block too: it holds the directory. A file that replaces
// another is stored before the old one goes, so its upload needs its blocks
// and an entry beside the old file's; after it, the old file's blocks and
// entry are free again. A replacement that fits only once the old file is
// gone fits as well: the old one is then deleted first (the upload asks);
// one that does not fit even then lacks what is missing once it is gone.
#pragma once

#include <cstdint>

#include "devicelink/crio.h"

/// The 32K blocks a file of `bytes` bytes takes (none for 0 or less).
inline long long blocks_for(int64_t bytes) {
  return bytes <= 0 ? 0 : (bytes + CRIO_SIZE_32KBLOCK - 1) / CRIO_SIZE_32KBLOCK;
}
/// true while block 0 is marked free: the next upload claims it for the directory.
inline bool block0_free(const CDirBlock &d) {
  return d.m_auc32KBlockUsed[0] == 0xFF;
}

/// One file of a batch as the room rule sees it.
struct RoomItem {
  int64_t bytes;        // its size
  int replaced_blocks;  // blocks of the player file it replaces; -1 for none
};

/// Where a batch does not fit, and by how much.
struct RoomVerdict {
  int full_at;        // the first item that finds all 60 entries in use; -1 for none
  int short_at;       // the first item without enough free blocks; -1 for none
  long long missing;  // the blocks missing in all; 0 when the blocks suffice
};

/// Whether the `n` files of `items`, uploaded in that order, fit the
/// directory `d` once `freed_entries` entries holding `freed_blocks` blocks
/// are deleted first: 1 when entries and blocks suffice, else 0. `v` (when not
/// null) says where it fails: the entry limit and the blocks are counted
/// apart, each over the whole batch, so a caller may ask about one alone.
int room_for(const CDirBlock &d, const RoomItem *items, int n, int freed_entries,
             long long freed_blocks, RoomVerdict *v);
