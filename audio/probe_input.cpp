// The probe's input: a PC file or bytes in memory, read at an offset, and
// the TagLib stream over it.
#include "audio/probe_input.h"

#include <errno.h>
#include <taglib/tdebuglistener.h>

#include <cstring>
#include <mutex>
#include <string>

#include "platform/dos.h"

size_t input_read(const ProbeInput *in, uint64_t at, void *buf, size_t n) {
  if (at >= in->size) return 0;
  if (n > in->size - at) n = (size_t)(in->size - at);
  if (in->mem) {
    memcpy(buf, in->mem + at, n);
    return n;
  }
  if (!in->f || fseeko(in->f, (off_t)at, SEEK_SET) != 0) return 0;
  return fread(buf, 1, n, in->f);
}

TagLib::ByteVector InputStream::readBlock(unsigned long length) {
  // A tag's size field may claim far more than the input holds: only what
  // is there is read.
  uint64_t left = pos_ < in_->size ? in_->size - pos_ : 0;
  if (length > left) length = (unsigned long)left;
  TagLib::ByteVector v((unsigned int)length, 0);
  size_t got = length ? input_read(in_, pos_, v.data(), length) : 0;
  v.resize((unsigned int)got);
  pos_ += got;
  return v;
}

void InputStream::seek(long offset, Position p) {
  int64_t base = p == Beginning ? 0 : p == Current ? (int64_t)pos_ : (int64_t)in_->size;
  int64_t to = base + offset;
  pos_ = to < 0 ? 0 : (uint64_t)to;
}

int input_open(const char *path, ProbeInput *in, char *why, size_t n) {
  in->mem = nullptr;
  in->size = 0;
  in->f = dos::fopen(path, "rb");
  if (!in->f) {
    snprintf(why, n, "cannot open '%s': %s", path, strerror(errno));
    return 0;
  }
  dos::stat_t st;
  if (dos::stat(path, &st) != 0 || st.st_size < 0) {
    snprintf(why, n, "cannot read the size of '%s'", path);
    input_close(in);
    return 0;
  }
  in->size = (uint64_t)st.st_size;
  return 1;
}

void input_close(ProbeInput *in) {
  if (in->f) fclose(in->f);
  in->f = nullptr;
}

namespace {
class Quiet : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String &) override {}
};
}  // namespace

void quiet_taglib() {
  static Quiet quiet;
  static std::once_flag once;
  std::call_once(once, [] { TagLib::setDebugListener(&quiet); });
}
