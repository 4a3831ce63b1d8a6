// What a directory must hold to be followed safely: its counts, and every
// entry's chain of blocks, each block in use and in one file only.
#pragma once

#include <cstddef>

#include "devicelink/crio.h"

/// 1 when every valid entry's chain visits its count of distinct blocks
/// (1..8191), each marked in use, the last ending the chain, and no block is
/// in two files. With `strict`, also the header's counts (at most 60 entries,
/// used + remaining = available, used = the blocks marked in use) and every
/// block marked in use held by a file (block 0 aside). Else 0 with the first
/// fault found in `why`.
int dir_check(const CDirBlock &d, bool strict, char *why, size_t n);

/// 1 when both of the block's checksums match its content.
int dir_checksums_match(const CDirBlock &d);
