// The emulated player's flash, mapped into memory: from an image file that
// keeps it across runs, or private to the process.
//
// Image file format: the flash as it stands, with no header: page 0, page 1,
// ... page 65535, each 528 bytes (512 data bytes, then the 16 spare bytes that
// hold the page's end record), 34 603 008 bytes in all. Page n lies at byte
// offset n * 528; chip c holds pages c * 16384 .. c * 16384 + 16383. Erased
// bytes are 0xFF. The file is mapped shared, so after every completed port
// access it holds the flash as it stands, whatever way the process ends; an
// exclusive lock keeps a second player from using the same file.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t EMU_PAGE_BYTES = 528;  // 512 data + 16 spare
constexpr uint32_t EMU_PAGES = 65536;     // 32 MB in four 8 MB chips
constexpr uint64_t EMU_IMAGE_BYTES = uint64_t(EMU_PAGES) * EMU_PAGE_BYTES;

/// A flash of EMU_IMAGE_BYTES mapped read-write, and the file behind it if any.
struct EmuImage {
  uint8_t *flash = nullptr;  // null when nothing is mapped
  bool file = false;         // mapped shared with an image file
  bool created = false;      // a new file, under its temporary name until committed
  bool raced = false;        // committed as the image another program created meanwhile
  int fd = -1;               // the image file, holding its lock
  bool busy = false;         // an open failed because another player holds the image
  char tmp[4096] = {};       // a new file's temporary name
};

/// Maps a flash private to this process: 1 when it is erased (a copy-on-write
/// view of one erased flash per process, so a new player costs only the pages
/// it writes), 0 when it is zero-filled instead or, with `flash` null, when
/// there is no memory for one.
int emu_image_in_memory(EmuImage *img);
/// Opens the image file at `path` and maps it shared under an exclusive lock;
/// when nothing is there, creates a zero-filled one under a temporary name
/// (`created`), for the caller to format and commit. 1, or 0 with the reason
/// in `why` and a file of the wrong size or one that cannot be opened left untouched.
int emu_image_open(const char *path, EmuImage *img, char *why, size_t n);
/// Puts a created image in place under `path` once it is formatted, so that a
/// crash while formatting never leaves a half-formatted image there, and
/// locks it; 1 at once for an image that was opened. When another program
/// created the image meanwhile, the new one is dropped and that one opened
/// as an existing image (`raced`; refused while it is in use). On failure 0
/// with the reason, the flash unmapped and the temporary file removed.
int emu_image_commit(const char *path, EmuImage *img, char *why, size_t n);
/// Unmaps the flash (scheduling a file's write-back first) and closes its file.
void emu_image_close(EmuImage *img);
