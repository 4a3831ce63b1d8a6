// The loudness of the songs that go as they are: each MP3's frames sent with
// their global gain moved by whole steps (audio/mp3gain.h), the PC file
// never changed, and what a copy on the player holds of it read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "devicelink/source.h"

/// The bytes of `inner` (a song that goes as it is), each frame's global
/// gain moved by `steps` as they are sent: the same size and first bytes.
/// The whole song is read when it starts (a song, not a disk).
class GainSource : public UploadSource {
 public:
  GainSource(UploadSource &inner, int steps);

  int Start(char *why, size_t n) override;
  int Read(void *buf, size_t n, char *why, size_t why_n) override;
  int Changed() override { return inner_.Changed(); }
  /// The first page of the song as sent, once started.
  const std::vector<unsigned char> &first() const { return first_; }

 private:
  UploadSource &inner_;
  int steps_;
  std::unique_ptr<MemorySource> bytes_;  // the song as sent, once started
  std::vector<unsigned char> first_;
};

/// Reads the first `max` bytes `s` sends (all of them when it has fewer)
/// into `out`: 1, or 0 with the source's reason in `why` ("" when it gave none).
int source_bytes(UploadSource &s, int64_t max, std::vector<unsigned char> *out, char *why,
                 size_t n);

/// Forgets the copies' gains read (copy_first_gains) where no copies' file
/// keeps them: the player's files may have changed.
void forget_copy_gains();

/// The copies' file: for the player named `who` (the image file's absolute
/// path for the emulated player; null or "": its port), the first frame's
/// gain fields of each copy this PC sent or read back, kept in the cache
/// directory as "copies-" and 8 hex digits (the FNV-1a hash of the identity):
///   zuna copy gains 1
///   IDENTITY
///   BLOCK SIZE PROPERTY UPLOAD-TIME GAINS     (one line a copy, GAINS in hex)
/// A copy is known by its first block, size, property bytes and upload time
/// as its entry holds them: another copy differs in one of them, so what the
/// file says is what reading the copy would say. Its newest 4096 lines are
/// kept. Off until called.
void copy_gains_enable(const char *who);
/// Off again (tests).
void copy_gains_disable();
/// Notes that the player's file `name` (in the directory as loaded) was just
/// stored beginning with the `n` bytes at `first`.
void copy_gains_sent(const char *name, const unsigned char *first, size_t n);

/// The first line of the copies' file.
inline constexpr char COPIES_MAGIC[] = "zuna copy gains 1";
