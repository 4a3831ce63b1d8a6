// What the audio module's files share: the probe's input as TagLib reads a
// file, and the container test the probe and the tags both make. Inside the
// module (*_lib.cpp) only.
#pragma once

#include <taglib/tiostream.h>

#include <cstdint>

#include "audio/probe_input.h"

/// The input as TagLib reads a file: read-only, writes do nothing.
class InputStream : public TagLib::IOStream {
 public:
  explicit InputStream(const ProbeInput *in) : in_(in) {}
  TagLib::FileName name() const override { return ""; }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector &) override {}
  void insert(const TagLib::ByteVector &, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position p = Beginning) override;
  long tell() const override { return (long)pos_; }
  long length() override { return (long)in_->size; }
  void truncate(long) override {}

 private:
  const ProbeInput *in_;
  uint64_t pos_ = 0;
};

/// Keeps TagLib's own messages off the terminal (once per process).
void quiet_taglib();

/// The container of the input by its first bytes after any ID3v2 tags
/// (their end in `*head`): AUDIO_FLAC ... AUDIO_MP4, AUDIO_NONE for anything
/// else (perhaps MPEG), -1 for an Ogg stream of another codec, -2 for an
/// ID3v2 tag that runs past the end.
int container_after_tags(const ProbeInput *in, uint64_t *head);
