// The probe's input as TagLib reads a file, and TagLib kept quiet.
#include "audio/stream_lib.h"

#include <taglib/tdebuglistener.h>

#include <mutex>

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
