// The room rule (see room.h).
#include "devicelink/room.h"

int room_for(const CDirBlock &d, const RoomItem *items, int n, int freed_entries,
             long long freed_blocks, RoomVerdict *v) {
  RoomVerdict r = {-1, -1, 0};
  long long free_blocks = d.m_cDirHeader.m_usCount32KBlockRemaining + freed_blocks;
  bool claim0 = block0_free(d);
  long long entries = static_cast<long long>(d.m_cDirHeader.m_usCountEntry) - freed_entries;
  for (int i = 0; i < n; i++) {
    const RoomItem &it = items[i];
    if (entries >= CRIO_MAX_ENTRY && r.full_at < 0) r.full_at = i;
    long long need = blocks_for(it.bytes) + (claim0 ? 1 : 0);
    claim0 = false;
    const bool replaces = it.replaced_blocks >= 0;
    if (need > free_blocks && replaces) {
      // Fits only once the old file is gone: it goes first, its entry with
      // it, and what is still missing then is what the batch lacks.
      long long room = free_blocks + it.replaced_blocks;
      if (need > room) {
        if (r.short_at < 0) r.short_at = i;
        r.missing += need - room;
        room = need;
      }
      free_blocks = room - need;
      continue;
    }
    if (need > free_blocks) {
      if (r.short_at < 0) r.short_at = i;
      r.missing += need - free_blocks;
      free_blocks = need;
    }
    free_blocks -= need;
    if (replaces)
      free_blocks += it.replaced_blocks;
    else
      entries++;
  }
  if (v) *v = r;
  return r.full_at < 0 && r.short_at < 0;
}
