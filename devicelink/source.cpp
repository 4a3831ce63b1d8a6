// The upload's sources: a PC file (or a window of one) and bytes in memory.
#include "devicelink/source.h"

#include <cstring>
#include <utility>

#include "devicelink/crio.h"

namespace {

// The same file as measured, unchanged: one file system and file, one size,
// no write since (a write moves both times; a tool may set the first back).
bool same_file(const dos::stat_t &a, const dos::stat_t &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtime_ns == b.st_mtime_ns && a.st_ctime_ns == b.st_ctime_ns;
}

}  // namespace

PcFileSource::~PcFileSource() {
  Release();
}

// Gaps from LeaveOut stay in place, so a window measured again still has them left out; the open
// file and the figures are dropped.
void PcFileSource::Aim(CRio &rio, const char *path, const char *player_name, int64_t offset,
                       int64_t length) {
  Release();
  rio_ = &rio;
  path_ = path;
  shown = path;
  name = player_name;
  offset_ = offset < 0 ? 0 : offset;
  length_ = length;
  opened_ = false;
  size = 0;
  head_bytes = 0;
}

// Clips the window to the file: with 1000 bytes, offset 200 and length 900, `there` is 800 and the
// window 800. A negative length takes the rest. LeaveOut then sets `size`.
void PcFileSource::Window(int64_t file_size) {
  const int64_t there = file_size > offset_ ? file_size - offset_ : 0;
  window_ = length_ >= 0 && length_ < there ? length_ : there;
  LeaveOut(gaps_);
}

int PcFileSource::Open(CRio &rio, const char *path, const char *player_name, int64_t offset,
                       int64_t length) {
  Aim(rio, path, player_name, offset, length);
  f_ = dos::fopen(path, "rb");
  if (!f_) {
    rio.LogError(CRIO_ERROR_OPEN, "unable to open '%s' for read", path);
    return 0;
  }
  if (dos::fstat(f_, &measured_) != 0 || measured_.st_size < 0) {
    rio.LogError(CRIO_ERROR_STAT, "stat() failed for '%s'", path);
    Release();
    return 0;
  }
  Window(measured_.st_size);
  // The first bytes are read here once; too few of them is the upload's
  // reason to refuse the file, given in its turn.
  if (size > 0 && dos::fseek(f_, static_cast<long>(offset_), SEEK_SET) == 0) {
    size_t want = size < 4 ? static_cast<size_t>(size) : 4;
    head_bytes = static_cast<int>(dos::fread(head, 1, want, f_));
  }
  // Stays true after Release, as it means measured, not held open.
  opened_ = true;
  return 1;
}

void PcFileSource::Expect(CRio &rio, const char *path, const char *player_name, int64_t offset,
                          int64_t length, int64_t file_size, const unsigned char first[4]) {
  Aim(rio, path, player_name, offset, length);
  Window(file_size);
  head_bytes = size < 4 ? static_cast<int>(size) : 4;
  // Copies four bytes whatever the window's size, so `first` must always point to four readable
  // bytes.
  memcpy(head, first, sizeof head);
}

void PcFileSource::LeaveOut(const std::vector<std::pair<int64_t, int64_t>> &gaps) {
  gaps_ = gaps;
  skip_.clear();
  size = window_;
  int64_t at = offset_;
  for (const auto &[from, len] : gaps_) {
    // `at` is the end of the last gap kept. A gap that starts at or before it, or runs past the
    // window, stays in the data. With offset 100 and window 1000, gap {300, 50} leaves size 950
    // and moves `at` to 350.
    if (from <= at || len <= 0 || from + len > offset_ + window_) continue;
    skip_.push_back({from, len});
    size -= len;
    at = from + len;
  }
}

int PcFileSource::Measure(char *why, size_t n) {
  if (opened_) return 1;
  // Open reassigns both strings through Aim, so it gets copies, not pointers into what it
  // overwrites.
  const std::string path = path_, player_name = name;
  if (!rio_ || !Open(*rio_, path.c_str(), player_name.c_str(), offset_, length_)) {
    snprintf(why, n, "%s", last_error);
    return 0;
  }
  Release();
  return 1;
}

void PcFileSource::Release() {
  if (f_) dos::fclose(f_);
  f_ = nullptr;
}

// A file still open from Open is used as it is; one closed by Release is reopened and must match
// `measured_`.
int PcFileSource::Start(char *why, size_t n) {
  if (!f_) {
    f_ = dos::fopen(path_.c_str(), "rb");
    if (!f_) return 0;
    dos::stat_t now;
    if (dos::fstat(f_, &now) != 0 || !same_file(now, measured_)) {
      snprintf(why, n, "file '%s' changed while being copied", path_.c_str());
      Release();
      return 0;
    }
  }
  pos_ = offset_;
  next_ = 0;
  return dos::fseek(f_, static_cast<long>(offset_), SEEK_SET) == 0 ? 1 : 0;
}

// Reads up to the next gap, seeks over it and goes on until `n` bytes are in. At position 100 with
// gap {300, 50}, a read of 32768 takes 200 bytes, jumps to 350 and takes the other 32568.
int PcFileSource::Read(void *buf, size_t n, char *, size_t) {
  unsigned char *out = static_cast<unsigned char *>(buf);
  while (f_ && n > 0) {
    size_t take = n;
    if (next_ < skip_.size()) {
      const auto &[at, len] = skip_[next_];
      if (pos_ == at) {
        pos_ += len;
        next_++;
        if (dos::fseek(f_, static_cast<long>(pos_), SEEK_SET) != 0) return 0;
        continue;
      }
      if (at - pos_ < static_cast<int64_t>(take)) take = static_cast<size_t>(at - pos_);
    }
    // One item of `take` bytes, so a short read counts as failure.
    if (dos::fread(out, take, 1, f_) != 1) return 0;
    out += take;
    n -= take;
    pos_ += static_cast<int64_t>(take);
  }
  return f_ ? 1 : 0;
}

// A closed file counts as changed, so this must be asked before Release or Done.
int PcFileSource::Changed() {
  dos::stat_t now;
  return !f_ || dos::fstat(f_, &now) != 0 || !same_file(now, measured_) ? 1 : 0;
}

MemorySource::MemorySource(const char *player_name, std::vector<uint8_t> data, const char *shown_as)
    : data_(std::move(data)) {
  name = player_name;
  shown = shown_as;
  // Taken from `data_`, since `data` has been moved from.
  size = static_cast<int64_t>(data_.size());
  head_bytes = data_.size() < 4 ? static_cast<int>(data_.size()) : 4;
  if (head_bytes > 0) memcpy(head, data_.data(), static_cast<size_t>(head_bytes));
}

int MemorySource::Start(char *, size_t) {
  pos_ = 0;
  return 1;
}

int MemorySource::Read(void *buf, size_t n, char *, size_t) {
  // `pos_` never passes the end, so the subtraction cannot wrap. A request for more than is left
  // fails without moving `pos_`.
  if (n > data_.size() - pos_) return 0;
  memcpy(buf, data_.data() + pos_, n);
  pos_ += n;
  return 1;
}
