// What an upload sends: a source. A source is measured before anything on
// the player is claimed (the player's name for it, its size, its first four
// bytes), so that the room checks, the progress totals and a comparison with
// the player's files all use the same figures; its bytes are then read in
// blocks of at most 32768 while the blocks go, and it is asked at the end
// whether it still holds what was measured.
//
// Kinds: a PC file, or a window of one (so many bytes from an offset: a song
// without the tags before and after its audio); bytes in memory (audio
// converted on the way in). Another kind derives from UploadSource, fills the
// measured fields before the upload and answers Start, Read and Changed; a
// source whose figures are first an estimate (a file to convert) says so
// through Measured and Measure, and what it converts to through ConvertsAt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"

class CRio;

/// Room for a source's own reason: a PC path and the words around it (the
/// link shortens the path when the text passes its error's size).
constexpr size_t SOURCE_WHY_SIZE = dos::MAXPATH + 128;

/// The bytes of one upload, measured before it starts.
struct UploadSource {
  std::string name;            // the player's name for it (CP437)
  std::string shown;           // how reasons name it: a PC file's path as given
  int64_t size = 0;            // bytes the upload sends
  unsigned char head[4] = {};  // its first bytes, for the entry's property bytes
  int head_bytes = 0;          // how many of `head` it has: fewer than 4 cannot be stored
  long long ms = 0;            // its play time in milliseconds; 0 when not known (no music)

  UploadSource() = default;
  UploadSource(const UploadSource &) = delete;
  UploadSource &operator=(const UploadSource &) = delete;
  virtual ~UploadSource() = default;

  /// Makes the next Read begin at the first byte: 1, or 0 when the bytes
  /// cannot be read, with the reason in the source's own words in `why` (`n`
  /// bytes, "" on entry), or `why` left "" and the link saying "error reading
  /// from file '<shown>'".
  virtual int Start(char *why, size_t n) = 0;
  /// Reads the next `n` bytes (at most 32768) into `buf`: 1 when all of
  /// them came, else 0 with a reason in `why` (`why_n` bytes) as Start gives one.
  virtual int Read(void *buf, size_t n, char *why, size_t why_n) = 0;
  /// 1 when the source no longer holds what was measured (a file written to
  /// while it was sent): the upload then fails. Asked once the last block went.
  virtual int Changed() { return 0; }

  /// The bit rate (kbit/s) it is converted to on the way in; 0 for bytes
  /// sent as they are.
  virtual int ConvertsAt() const { return 0; }
  /// A source that converts converts at `kbps` from now on, whatever rate
  /// its batch is given after (its figures follow); 0: at its batch's rate
  /// again. Others ignore it.
  virtual void ConvertAt(int) {}
  /// false while `size` and `head` are an estimate, to be measured before
  /// the first block of the batch is sent.
  virtual bool Measured() const { return true; }
  /// Measures the source exactly: 1, or 0 when it cannot be (the reason, its
  /// name in it, in `why`). The figures may change.
  virtual int Measure(char *, size_t) { return 1; }
  /// Says that its command is done with it: sent, failed or left out.
  virtual void Done() {}
};

/// A PC file, whole or a window of it.
class PcFileSource : public UploadSource {
 public:
  PcFileSource() = default;
  ~PcFileSource() override;

  /// Opens and measures the PC file at DOS path `path` (also `shown`) for the
  /// player name `player_name`: the whole file, or `length` bytes from
  /// `offset` (-1: to its end; a window past the end takes what is there).
  /// 1 with the file open, or 0 with the reason logged on `rio` as the
  /// upload logs it: "unable to open '%s' for read" (CRIO_ERROR_OPEN),
  /// "stat() failed for '%s'" (CRIO_ERROR_STAT).
  int Open(CRio &rio, const char *path, const char *player_name, int64_t offset = 0,
           int64_t length = -1);
  /// Measures the PC file as Open would from what is already known of it,
  /// without opening it: its size `file_size` and the first bytes `head` of
  /// the window. Measured() stays false: Measure opens the file before it
  /// is sent, and its figures are then those of the file as it stands.
  void Expect(CRio &rio, const char *path, const char *player_name, int64_t offset, int64_t length,
              int64_t file_size, const unsigned char head[4]);
  /// Leaves the stretches [at, at + len) out of what is sent (those inside
  /// the window, in order, past its first byte: the tags and junk between a
  /// stream's frames); the size goes down by their length. Kept for a
  /// measure made again.
  void LeaveOut(const std::vector<std::pair<int64_t, int64_t>> &gaps);
  /// Closes the file and keeps what was measured, so that a batch can measure
  /// all its files without holding them open; Start opens it again, and a
  /// file that is no longer the one measured then counts as changed.
  void Release();

  int Start(char *why, size_t n) override;
  int Read(void *buf, size_t n, char *why, size_t why_n) override;
  /// 1 when the file's size, modification or status-change time, or the file
  /// itself, differs from what Open measured.
  int Changed() override;
  /// false when the last Open failed; Measure then opens the file again (the
  /// reason logged on the link as Open logs it, and also put in `why`).
  bool Measured() const override { return opened_; }
  int Measure(char *why, size_t n) override;
  /// Lets the file go (Release).
  void Done() override { Release(); }

 private:
  // Forgets what was measured: the file, its window and its reason's link.
  void Aim(CRio &rio, const char *path, const char *player_name, int64_t offset, int64_t length);
  // The window in a file of `file_size` bytes, the stretches left out.
  void Window(int64_t file_size);

  FILE *f_ = nullptr;
  CRio *rio_ = nullptr;
  std::string path_;
  int64_t offset_ = 0;
  int64_t length_ = -1;
  int64_t window_ = 0;                             // bytes of the window, gaps included
  std::vector<std::pair<int64_t, int64_t>> gaps_;  // as LeaveOut was given them
  std::vector<std::pair<int64_t, int64_t>> skip_;  // those that lie in the window
  int64_t pos_ = 0;                                // the file offset Read goes on from
  size_t next_ = 0;                                // the next of skip_
  bool opened_ = false;
  dos::stat_t measured_ = {};
};

/// Bytes held in memory.
class MemorySource : public UploadSource {
 public:
  /// The bytes `data` under the player name `player_name`; reasons name it `shown_as`.
  MemorySource(const char *player_name, std::vector<uint8_t> data, const char *shown_as);

  int Start(char *why, size_t n) override;
  int Read(void *buf, size_t n, char *why, size_t why_n) override;

 private:
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
};
