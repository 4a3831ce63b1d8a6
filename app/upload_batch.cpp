// One command's uploads and their conversions.
#include "app/upload_batch.h"

#include <algorithm>
#include <cstring>

#include "app/upload_level.h"
#include "app/upload_names.h"
#include "audio/encode.h"
#include "devicelink/names.h"
#include "session/devlist.h"
#include "session/record.h"
#include "session/session.h"

UploadBatch::UploadBatch(const ConvertChoice &choice)
    : choice_(choice), conv_(choice.kbps, choice.level) {
  forget_copy_gains();  // the player's files may have changed since the last command
}

bool UploadBatch::converts() const {
  for (const UploadRow &r : rows)
    if (r.source->ConvertsAt() > 0) return true;
  return false;
}

// The source is let go before its row is erased. Rows after `i` move down by one, so an index
// noted earlier for one of them no longer holds.
void UploadBatch::leave_out(size_t i) {
  if (i >= rows.size()) return;
  rows[i].source->Done();
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
}

void UploadBatch::leave_out(const std::function<bool(const UploadRow &)> &drop) {
  for (size_t i = rows.size(); i-- > 0;)
    if (drop(rows[i])) leave_out(i);
}

// Indices past the end and repeats are skipped: of rows A, B, C the order {2, 0, 2} keeps C, then
// A, and lets B's source go.
void UploadBatch::keep_only(const std::vector<size_t> &order) {
  std::vector<bool> kept(rows.size(), false);
  std::vector<UploadRow> next;
  for (size_t i : order) {
    if (i >= rows.size() || kept[i]) continue;
    kept[i] = true;
    next.push_back(rows[i]);
  }
  for (size_t i = 0; i < rows.size(); i++)
    if (!kept[i]) rows[i].source->Done();
  rows = std::move(next);
}

void UploadBatch::give_names(UploadNames *names, bool (*as_is)(const UploadRow &), bool recorded) {
  // The names the record gives back first, so that no other song takes them.
  std::vector<std::string> kept(rows.size());
  for (size_t i = 0; recorded && i < rows.size(); i++) {
    const UploadRow &r = rows[i];
    if (as_is && as_is(r)) continue;
    const std::string n = recorded_upload_name(r.path, r.name());
    // Without a recorded name, or with one already taken, kept[i] stays empty and the second pass
    // names the row by the rule.
    if (n.empty() || names->taken(n)) continue;
    names->take(n);
    kept[i] = n;
  }
  for (size_t i = 0; i < rows.size(); i++) {
    UploadRow &r = rows[i];
    if (as_is && as_is(r)) continue;
    const std::string given = kept[i].empty() ? names->give(r.name()) : kept[i];
    if (given != r.name()) {
      // name() reads source->name, so the old name has to be saved here before the source is
      // renamed.
      r.wanted = r.name();
      r.source->name = given;
    }
  }
}

long UploadBatch::blocks() const {
  long b = 0;
  for (const UploadRow &r : rows) b += r.blocks();
  return b;
}

namespace {

// Each item points into its source's name, so the list is good only while the rows and their names
// stay unchanged. `replaces` indexes the device list, which must still be the one it was found in.
std::vector<BatchItem> batch_items(const std::vector<UploadRow> &rows) {
  std::vector<BatchItem> items;
  for (const UploadRow &r : rows)
    items.push_back({r.name().c_str(), r.bytes(),
                     r.replaces >= 0 ? static_cast<int>(size_align[r.replaces]) : -1});
  return items;
}

}  // namespace

int UploadBatch::fits(char *why, size_t n) const {
  const std::vector<BatchItem> items = batch_items(rows);
  return batch_fits(items.data(), static_cast<int>(items.size()), 0, 0, why, n);
}

int UploadBatch::room(RoomVerdict *v) const {
  const std::vector<BatchItem> items = batch_items(rows);
  return batch_verdict_in(cRio->m_cDirBlock, items.data(), static_cast<int>(items.size()), 0, 0, v);
}

bool UploadBatch::choose_rate(const std::function<bool(bool say)> &fits) {
  if (!converts() || !choice_.fit) return fits(true);
  // Walks the table from the highest rate down. Each try stays set, so that `fits` sees the rows'
  // sizes at that rate; when none fits, the lowest is left set for the check that is said.
  for (int i = mp3_rate_count - 1; i >= 0; i--) {
    set_rate(mp3_rates[i]);
    if (fits(false)) return true;
  }
  // Not even the lowest rate: said as the lowest rate's shortfall.
  return fits(true);
}

int UploadBatch::measure(const std::vector<size_t> &chosen,
                         const std::function<void(const UploadRow &, const char *)> &failed) {
  int changed = 0;
  std::vector<size_t> gone;
  for (size_t i : chosen) {
    UploadSource &s = *rows[i].source;
    if (s.Measured()) {
      level_row(i);
      continue;
    }
    const int64_t size = s.size;
    unsigned char head[4];
    memcpy(head, s.head, sizeof head);
    char why[SOURCE_WHY_SIZE] = "";
    if (!s.Measure(why, sizeof why)) {
      failed(rows[i], why);
      gone.push_back(i);
    } else if (s.size != size || memcmp(head, s.head, sizeof head) != 0) {
      changed++;
    }
    if (s.Measured()) level_row(i);
  }
  // Rows are removed only now, as `chosen` counts them before any removal, and from the highest
  // down: with 1 and 4 to go, taking 1 first would make 4 name the old row 5.
  std::sort(gone.begin(), gone.end());
  for (size_t k = gone.size(); k-- > 0;) leave_out(gone[k]);
  return changed + static_cast<int>(gone.size());
}

bool UploadBatch::settle(const std::function<bool(bool say)> &plan,
                         const std::function<std::vector<size_t>()> &chosen,
                         const std::function<void(const UploadRow &, const char *)> &failed) {
  set_level();
  // Each round measures at least one row more, so it ends.
  for (;;) {
    // The lambda drops choose_rate's `say`, so its last check stays silent too and a shortfall is
    // said once, by plan(true) at the rate left set.
    if (!choose_rate([&](bool) { return plan(false); })) return plan(true);
    if (measure(chosen(), failed) == 0) return true;
  }
}

void UploadBatch::start(const std::vector<size_t> &sent) {
  std::vector<bool> goes(rows.size(), false);
  for (size_t i : sent) goes[i] = true;
  for (size_t i = 0; i < rows.size(); i++)
    if (!goes[i]) rows[i].source->Done();
  conv_.start();
}

int UploadBatch::send(size_t i, bool more, void (*report)()) {
  UploadRow &r = rows[i];
  int rc;
  std::vector<unsigned char> first;  // the first page sent of a song that goes as it is
  char why[SOURCE_WHY_SIZE] = "";
  if (r.gain_steps != 0) {
    GainSource levelled(*r.source, r.gain_steps);
    rc = upload_source(levelled, r.replaces >= 0, more, report);
    first = levelled.first();
  } else {
    rc = upload_source(*r.source, r.replaces >= 0, more, report);
    // The page is read from the PC file once more after the store; a source of another kind is
    // passed over. `rc` already stands, so a read that fails here does not change the result.
    if (rc > 0 && dynamic_cast<PcFileSource *>(r.source.get()) && !r.not_audio)
      source_bytes(*r.source, CRIO_SIZE_PAGE, &first, why, sizeof why);
  }
  if (!first.empty()) copy_gains_sent(r.name().c_str(), first.data(), first.size());
  if (rc > 0) record_stored(r.name().c_str(), r.path.c_str(), fill.c_str());
  // Comes after everything that still reads the source, and whatever the result was, so a row can
  // be sent only once.
  r.source->Done();
  return rc;
}

// The first match wins, as with the file upload_source replaces. `name` in the body is the device
// list's column, not the parameter.
int replaced_row(const char *n) {
  for (int i = 0; i < dev_rows(); i++)
    if (names_alike(name[i], n)) return i;
  return -1;
}
