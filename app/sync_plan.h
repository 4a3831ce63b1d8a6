// A plan of what an upload batch does to the player, decided whole before
// anything changes, and its apply. The plan is a pure function of the
// batch's rows and the player's directory: which rows the player is to hold
// (in their order) and which it never can (and why), which of its files
// already hold a row and stay, which are deleted, which rows are uploaded in
// which order, at which rate and with how many blocks, whether the play order
// then changes, and whether it all fits. sync plans so; the apply runs the
// plan with the fewest transfers, each directory store leaving a sound
// player, and says each step through the caller's hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/upload_batch.h"
#include "devicelink/crio.h"

/// Why a plan leaves a row out.
enum PlanSkip {
  SKIP_NO_NAME,      // an empty player name
  SKIP_TOO_SHORT,    // under the four bytes an entry's property takes
  SKIP_PLAYLIST,     // a folder's playlist (named itself it stands for its songs)
  SKIP_NAMED_TWICE,  // a later row of a player name a row took already (the
                     // batch's name rule gives no two rows one name)
};
/// The words of a reason ("too short for the device (4 bytes at least)").
const char *plan_skip_text(int why);
/// Why the player can never store row `r`, whatever it holds (PlanSkip),
/// or -1 when it can. Its name counts only when empty: the batch's name rule
/// makes every name one the player keeps.
int plan_never_stored(const UploadRow &r);

/// true when entry `i` of `dir` holds row `r` already: its name, size and
/// property bytes (the row's first four, reversed).
bool entry_holds(const CDirBlock &dir, int i, const UploadRow &r);

/// A row left out.
struct PlanSkipped {
  size_t row;
  int why;   // PlanSkip
  int twin;  // SKIP_NAMED_TWICE: the row that has the name, else -1
};

/// A row to upload.
struct PlanUpload {
  size_t row;
  int kbps;       // the rate it is converted at; 0: it goes as it is
  int64_t bytes;  // what the player stores
  long blocks;
};

/// How a plan treats what the player holds.
struct PlanRules {
  bool keep_others = false;  // player files that hold no row stay (sync deletes them)
  // Player files of these names stay (letter case aside): those of songs
  // named that the player can never take now, whose old copies sync keeps.
  std::vector<std::string> keep_names;
};

struct SyncPlan {
  std::vector<size_t> songs;         // rows the player is to hold, in their order, each name once
  std::vector<PlanSkipped> skipped;  // rows the player cannot hold
  std::vector<int> kept_by;          // per song: the entry that holds it already, else -1
  std::vector<int> doomed;           // entries to delete, in entry order
  std::vector<PlanUpload> sent;      // rows to upload, in their order
  long freed = 0;                    // blocks the deletes free
  long blocks = 0;                   // blocks the uploads send
  bool reorder = false;              // the play order is then stored
  bool fits = false;                 // the result fits the player
  std::string short_of;              // else what it misses ("not enough memory ... missing)")
  RoomVerdict room = {-1, -1, 0};    // where the uploads (`sent`'s order) stop fitting
};

/// The songs of `rows`: each row in its order, but those the player can
/// never store and a later one of a name taken already, set aside.
void plan_songs(const std::vector<UploadRow> &rows, SyncPlan *p);
/// The rest of the plan for its songs at the rows' present figures, against
/// the directory `dir` (its entries in device row order).
void plan_changes(const std::vector<UploadRow> &rows, const CDirBlock &dir, const PlanRules &r,
                  SyncPlan *p);
/// Both.
SyncPlan plan_sync(const std::vector<UploadRow> &rows, const CDirBlock &dir,
                   const PlanRules &r = {});

/// The play order that puts the player files `names` first, in that order
/// (for each name the first device row of that name not yet taken), then the
/// other rows in their present order, in `order`; a name no row left holds
/// goes to `unplaced`. true when the order differs from the present one.
bool play_order(const std::vector<std::string> &names, std::vector<int> *order,
                std::vector<std::string> *unplaced);

/// How the caller hears of an apply; the progress hooks may be null.
struct ApplyHooks {
  void (*report)();                           // a step failed: its reason in last_error
  void (*store_failed)();                     // the store of the deletes failed (last_error)
  void (*unplaced)(const std::string &name);  // a song the order cannot place
  void (*done)(const char *format,
               const std::string &name);     // "deleted %s" once stored, "uploaded %s"
  bool (*stopped)(const std::string &next);  // an end was asked: `next` is left undone
  void (*progress_start)(long blocks) = nullptr;
  void (*progress_file)(const std::string &name) = nullptr;
  void (*progress_end)() = nullptr;
};

/// What an apply did.
struct ApplyDone {
  size_t uploaded = 0;
  long blocks = 0;                  // blocks of the files stored
  int stores = 0;                   // directory stores
  std::vector<std::string> failed;  // songs whose upload failed (said already)
};

/// Applies plan `p` of batch `b`: deletes (one store), uploads (each stored
/// as it is done), then the order from the directory as the player then
/// holds it. 1 when it went to its end (failed uploads said on the way), 0
/// when it ended early (a failed store or reload, an end asked).
int apply_plan(UploadBatch &b, const SyncPlan &p, const ApplyHooks &h, ApplyDone *d);
