// The bytes a probe reads, from a PC file or from memory, and the views the
// audio libraries take of them: a TagLib stream and a libmpg123 reader over
// a range. Inside audio/ only.
#pragma once

#include <taglib/tiostream.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

/// A PC file (`f`) or bytes in memory (`mem`), `size` bytes long.
struct ProbeInput {
  FILE *f;
  const unsigned char *mem;
  uint64_t size;
};

/// Up to `n` bytes at offset `at`: the count read (short at the end).
size_t input_read(const ProbeInput *in, uint64_t at, void *buf, size_t n);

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

/// Opens an input on the DOS path: 1, or 0 with the reason in `why`.
int input_open(const char *path, ProbeInput *in, char *why, size_t n);
void input_close(ProbeInput *in);

/// Keeps TagLib's own messages off the terminal (once per process).
void quiet_taglib();

struct AudioProbe;
/// Sets the verdict and reason of an MPEG stream from its figures.
void judge_mpeg(AudioProbe *p);
/// The container of the input by its first bytes after any ID3v2 tags
/// (their end in `*head`): AUDIO_FLAC ... AUDIO_MP4, AUDIO_NONE for anything
/// else (perhaps MPEG), -1 for an Ogg stream of another codec, -2 for an
/// ID3v2 tag that runs past the end.
int container_after_tags(const ProbeInput *in, uint64_t *head);
