// Salvage: a new directory built from what the player's blocks say of
// themselves, when block 0 is lost and no copy of it is kept.
//
// Every page written to the player carries an end record that links its block
// to the previous and next block of the same file. Read whole, with the
// design's block read, the blocks give those links back; the chains that start
// a file (no previous block) and end cleanly (no next block, no loop, no block
// claimed twice, each link answered by the next block's own record) are the
// files. Their names and sizes are gone: they become "RECOVERED-01.mp3", ...,
// each as long as its whole blocks. Nothing but block 0 is ever written, and
// that only when the caller stores the new directory.
#pragma once

#include <cstddef>
#include <vector>

#include "devicelink/crio.h"

/// Blocks a salvage reads: every block of an initialised player but block 0.
constexpr int SALVAGE_BLOCKS = 1023;

/// What a salvage found.
struct SalvageResult {
  int files;      // chains found, each an entry of `dir`
  int unplaced;   // blocks whose end records look like this format, in no file found
  int foreign;    // blocks holding data whose end records do not look like this format
  int bad_reads;  // blocks whose checksums never matched (counted in `foreign`)
  CDirBlock dir;  // the new directory, not yet stored
};

/// Reads blocks 1..SALVAGE_BLOCKS with the progress calls before each (the
/// progress hook, then `pfProgress`, 0 from it stopping the salvage) and
/// builds the new directory in `out`. 1, or 0 with the reason logged (a block
/// that cannot be read, or an interruption). The link's own directory is left
/// as it is.
int salvage_scan(CRio &r, int (*pfProgress)(int, int), SalvageResult *out);

/// Reads every block of the file of entry `e` along its chain, with the
/// progress calls before each (0 from `pfProgress` stops it), and checks each
/// block: its pages' checksums, and the links of its end record to the
/// previous and next block of the chain. The number of wrong blocks, each
/// named in `report` ("block 2: wrong checksum; ..."), or -1 with the reason
/// logged when the chain is broken or a block cannot be read. With `bytes`,
/// the file's bytes as read are appended there (its size, not whole blocks).
int check_file_blocks(CRio &r, const CDirEntry &e, int (*pfProgress)(int, int), char *report,
                      size_t n, std::vector<uint8_t> *bytes = nullptr);
