// One command's uploads (F5, put, sync): a row per file, each with the one
// source that answers for what the player gets (its name, size, first bytes,
// play time, whether and at which rate it converts), and the command's batch
// of conversions with its rate. The command makes the batch, fills it, leaves
// files out of it, chooses the rate, has the files it sends measured exactly,
// and sends them; the batch ends with the command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/convert_up.h"
#include "app/transfer.h"
#include "devicelink/source.h"

struct CDirBlock;

/// One file of an upload batch.
struct UploadRow {
  std::shared_ptr<UploadSource> source;  // never null
  int replaces = -1;       // the device row of the player file it takes the place of, -1 for none
  std::string path;        // the PC file's DOS path
  std::string pc_name;     // the PC file's own name (UTF-8)
  std::string called;      // the file as messages name it ("CD1/01.flac" for a folder's song)
  bool not_audio = false;  // named as music, but no MPEG audio stream in it
  std::string wanted;      // the player name before the batch's name rule changed it, or ""
  // A song that goes as it is, under a level (UploadBatch::level_row): the
  // whole steps of MP3_GAIN_STEP_DB its frames' global gain moves by as it
  // is sent, or why it cannot move (`as_is`: "Layer II"), and what held the
  // steps lower than the level asked ("its peak", else null).
  bool levelled = false;
  bool level_done = false;  // the level was looked at (UploadBatch::level_row)
  int gain_steps = 0;
  std::string as_is;
  const char *held = nullptr;
  // A Layer III song that goes as it is: its first frame's global gain
  // fields as sent (`sent_gains_n` of them, 0: none known), which a copy on
  // the player must hold to be this row (entry_holds).
  unsigned char sent_gains[4] = {};
  int sent_gains_n = 0;
  bool read_copy = false;  // a copy's first page is read where nothing else tells its gain

  const std::string &name() const { return source->name; }
  int64_t bytes() const { return source->size; }
  long blocks() const { return blocks_of(source->size); }
};

/// A command's uploads and their conversions.
class UploadNames;

class UploadBatch {
 public:
  /// An empty batch converting by `choice` (its rate, fit, refuse).
  explicit UploadBatch(const ConvertChoice &choice);

  const ConvertChoice &choice() const { return choice_; }
  Conversions &conversions() { return conv_; }
  /// The rate the batch converts at.
  int rate() const { return conv_.rate(); }
  /// Sets the rate: each converted source's figures follow.
  void set_rate(int kbps) { conv_.set_rate(kbps); }
  /// From now on each row converts at the rate it has (set by row, for
  /// per-song rates): settle and choose_rate no longer set the batch's.
  void keep_rates() { choice_.fit = false; }
  /// true when a row converts.
  bool converts() const;

  /// Takes row `i` off the batch (its conversion, if any, is not made).
  void leave_out(size_t i);
  /// Takes every row `drop` picks off the batch.
  void leave_out(const std::function<bool(const UploadRow &)> &drop);
  /// Keeps only the rows `order` names, in that order (a plan's choice);
  /// the others are taken off the batch.
  void keep_only(const std::vector<size_t> &order);
  /// Gives the rows their player names by the name rule (app/upload_names.h),
  /// in their order, after the names `names` holds; a row `as_is` picks keeps
  /// its name, untaken. With `recorded`, a row first gets back the name the
  /// player's record says its file went up under (recorded_upload_name), when
  /// that name is free.
  void give_names(UploadNames *names, bool (*as_is)(const UploadRow &), bool recorded);
  /// The 32 KB blocks of all rows.
  long blocks() const;
  /// 1 when all rows fit the player's directory as now loaded, uploaded in
  /// their order, each in the place of the file it replaces (batch_fits);
  /// else 0 with what is missing in `why`.
  int fits(char *why, size_t n) const;
  /// The same as the room rule's verdict: where the rows stop fitting.
  int room(RoomVerdict *v) const;

  /// Checks the room with `fits(say)` at the rate chosen, or, with fit, at
  /// the highest standard rate at which it fits (set on the batch); `say` is
  /// true for the check whose shortfall is to be said. true when it fits.
  bool choose_rate(const std::function<bool(bool say)> &fits);
  /// Measures exactly the rows of `chosen` whose figures are estimates. A
  /// row that cannot be measured is said (`failed(row, why)`) and taken off
  /// the batch. The count of rows whose figures changed or that were taken
  /// off: 0 when the plan that chose them stands as it is.
  int measure(const std::vector<size_t> &chosen,
              const std::function<void(const UploadRow &, const char *)> &failed);
  /// Chooses the rate with `plan(say)` (which plans at the rate set and says
  /// whether that fits, saying the shortfall when `say`: choose_rate), then
  /// measures the rows `chosen()` names (measure) and plans again while a
  /// figure moved, so that no row is sent on an estimate. true when the last
  /// plan fits; a plan that does not fit is said from the estimates, nothing
  /// measured for it.
  bool settle(const std::function<bool(bool say)> &plan,
              const std::function<std::vector<size_t>()> &chosen,
              const std::function<void(const UploadRow &, const char *)> &failed);
  /// Brings the rows to the loudness the choice's level asks, once: the
  /// converted ones before they are encoded (Conversions::set_level), and
  /// those that go as they are whose copy the player may hold already
  /// (level_row); the others are levelled once chosen to be sent (measure).
  /// Under no level nothing is read.
  void set_level();
  /// Row `i`, a song that goes as it is, under the choice's level (once):
  /// by whole steps of its frames' global gain, to the target as near as
  /// whole steps go, never raised past the point where its decoded peak
  /// would clip; an album's songs by the loudness of their folder (its
  /// songs that go as they are), held by the highest peak among them. Its
  /// `sent_gains` follow. The file is opened (Measure) and read whole.
  void level_row(size_t i);
  /// Sends the songs that go as they are unlevelled after all (F5's answer
  /// to a batch that converts nothing); their first gains are then not known.
  void unlevel();
  /// Starts converting the rows of `sent`; the other rows' conversions are not made.
  void start(const std::vector<size_t> &sent);
  /// Uploads row `i` (upload_source, in the place of the file it replaces),
  /// notes a stored file in the player's record, then lets its source go:
  /// upload_source's result.
  int send(size_t i, bool more, void (*report)());

 private:
  ConvertChoice choice_;
  Conversions conv_;  // declared before the rows: they are destroyed first
  bool levelled_ = false;
  // By folder: the loudness of its songs that go as they are, and their highest peak.
  std::map<std::string, std::pair<double, double>> albums_;
  std::pair<double, double> album_of(const std::string &folder);

 public:
  std::vector<UploadRow> rows;  // in upload order
  std::string fill;             // the fill that sends the batch, for the player's record; "" none
};

/// The global gain fields of the first frame of entry `i` of `dir` as the
/// player holds it (mp3_first_gains into `out`), as the copies' file or this
/// command knows them, else (with `read`) from its first page, read once:
/// their count, 0 when it holds none or cannot be read, -1 when not known.
int copy_first_gains(const CDirBlock &dir, int i, unsigned char out[4], bool read);

/// The first device row whose player name is `name` (letter case aside), or -1.
int replaced_row(const char *name);
