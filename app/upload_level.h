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

 private:
  UploadSource &inner_;
  int steps_;
  std::unique_ptr<MemorySource> bytes_;  // the song as sent, once started
};

/// Reads the first `max` bytes `s` sends (all of them when it has fewer)
/// into `out`: 1, or 0 with the source's reason in `why` ("" when it gave none).
int source_bytes(UploadSource &s, int64_t max, std::vector<unsigned char> *out, char *why,
                 size_t n);

/// Forgets the copies' gains read (copy_first_gains): the player's files
/// may have changed.
void forget_copy_gains();
