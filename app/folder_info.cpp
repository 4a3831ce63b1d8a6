// The folders' figures for `zuna info DIR...`.
#include "app/folder_info.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/cli_commands.h"
#include "app/convert_up.h"
#include "app/folder_songs.h"
#include "app/json_out.h"
#include "app/transfer.h"
#include "app/upload_plan.h"
#include "audio/convert.h"
#include "audio/encode.h"
#include "audio/probe.h"
#include "devicelink/crio.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "session/devlist.h"

namespace {

// Song `f` as an upload would send it at `kbps`: true with its figures; false
// for a file that is no song (nothing said) or one that would not go up (said,
// `*failed` set).
bool measure(const FolderFile &f, const std::string &shown, int kbps, InfoSong *s, bool *failed) {
  UploadPlan plan;
  plan_upload(f.path.c_str(), shown.c_str(), false, &plan);
  if (!plan.music) return false;
  s->name = f.name;
  if (plan.kind == UPLOAD_AUDIO && !plan.converts) {
    // A negative plan.length means everything from the offset to the end of the file, so a file of
    // 5000 bytes with an offset of 1000 counts 4000.
    s->sent = plan.length >= 0 ? plan.length : static_cast<int64_t>(plan.probe.size) - plan.offset;
    s->ms = plan.probe.ms;
    const bool cbr128 = plan.probe.kbps == 128 && !plan.probe.vbr && plan.probe.rate == 44100;
    // A constant 128 kbit/s song at 44100 Hz keeps its real size. Any other is estimated from its
    // play time, and the estimate is held at 0 or more so that it cannot lower the totals.
    s->at128 = cbr128 ? s->sent : std::max<int64_t>(0, converted_size_estimate(s->ms, 128));
    return true;
  }
  std::string host;
  const int kind = convert_kind_for(&plan.probe, f.name.c_str());
  ConvPlan cp;
  char why[320] = "";
  // A song found damaged is no song of its header's length: an upload fails it.
  if (plan.damaged) {
    cli_say_host("%s: not counted", plan.why);
    *failed = true;
    return false;
  }
  // When the probe gives no positive time, the decoder's frame count at 44100 per second replaces
  // it: 441000 frames give 10000 ms. If the time is still 0 after that, the song falls through to
  // the messages below and is not counted.
  s->ms = plan.probe.ms;
  // A length no header gives: the decoder's.
  if (plan.converts && s->ms <= 0 && kind >= 0 && dos::host_path(f.path.c_str(), &host) == 0 &&
      convert_plan(host.c_str(), kind, kbps, &cp, why, sizeof why) && cp.out_frames >= 0)
    s->ms = cp.out_frames * 1000 / 44100;
  if (plan.converts && s->ms > 0) {
    // The room check gets the name the converted file will have, not the one on the PC.
    s->name = converted_name(f.name.c_str());
    s->converts = true;
    s->sent = converted_size_estimate(s->ms, kbps);
    s->at128 = converted_size_estimate(s->ms, 128);
    return true;
  }
  // The buffer starts empty and only convert_plan writes to it here, so text in it is the
  // decoder's reason. Without any, the length is simply unknown before conversion.
  if (plan.converts && why[0])
    cli_say_host("%s: %s: not counted", shown.c_str(), why);
  else if (plan.converts)
    cli_say_host("%s: its length is known only once converted: not counted", shown.c_str());
  else
    cli_say_host("%s: not counted", plan.why);
  *failed = true;
  return false;
}

// The path of `f` below its folder as the PC names it (UTF-8), for the rows
// and messages: the listing's own path holds CP437 names, "?" where a
// character has no CP437 form. `dir_below` is the folder's host path and "/".
std::string host_below(const FolderFile &f, const std::string &dir_below) {
  std::string host;
  // The prefix is cut off only when it really matches; otherwise the listing's own path is used,
  // converted to UTF-8.
  if (!dir_below.empty() && dos::host_path(f.path.c_str(), &host) == 0 &&
      host.compare(0, dir_below.size(), dir_below) == 0)
    return host.substr(dir_below.size());
  return cp437_to_utf8(f.below.c_str());
}

// A rate of 0 means the sizes as measured. Songs sent as they are keep their size at every rate,
// so only converted ones change.
int64_t bytes_at(const InfoSong &s, int kbps) {
  return kbps > 0 && s.converts ? converted_size_estimate(s.ms, kbps) : s.sent;
}

// A folder's row, or the total's: printed, or with `json` an object (named
// `key` in the object open, or in the array open for nullptr).
void print_row(const std::vector<const InfoSong *> &songs, const std::string &what, bool player,
               JsonOut *json = nullptr, const char *key = nullptr) {
  long long ms = 0;
  long at128 = 0;
  for (const InfoSong *s : songs) {
    ms += s->ms;
    // Blocks are taken song by song before adding, as in info_blocks, so that this column compares
    // with the others.
    at128 += blocks_of(s->at128);
  }
  const long sent_kb = info_blocks(songs, 0) * 32;
  const bool fits = player && info_fits(songs, 0);
  // The rate has three meanings: above 0 it is the rate that fits, -1 means the songs fit with
  // nothing to convert, and 0 means no fit or no player. So 10 blocks at -1 give 320 KB, the size
  // sent, while 0 gives -1, which is printed as null.
  const int rate = player ? info_fit_rate(songs) : 0;
  const long fit_kb = rate > 0 ? info_blocks(songs, rate) * 32 : rate < 0 ? sent_kb : -1;
  if (json) {
    json->begin_object(key);
    if (!key) json->string("folder", what);
    json->number("songs", static_cast<long long>(songs.size()));
    json->thousandths("seconds", ms);
    json->number("sent_kb", sent_kb);
    json->number("at128_kb", at128 * 32);
    // Unknown without a player; null too where no rate fits.
    if (fit_kb >= 0)
      json->number("with_fit_kb", fit_kb);
    else
      json->null("with_fit_kb");
    // At -1 this is null although with_fit_kb holds a number, since no conversion rate applies.
    if (rate > 0)
      json->number("with_fit_kbps", rate);
    else
      json->null("with_fit_kbps");
    if (player)
      json->boolean("fits", fits);
    else
      json->null("fits");
    json->end_object();
    return;
  }
  char t[24], sent[24], at[24], fit[32];
  audio_time_text(ms, t, sizeof t);
  snprintf(sent, sizeof sent, "%ld KB", sent_kb);
  snprintf(at, sizeof at, "%ld KB", at128 * 32);
  snprintf(fit, sizeof fit, "?");
  // The question mark stays without a player. With one, -1 repeats the size sent and 0 shows a
  // dash.
  if (player) {
    if (rate > 0)
      snprintf(fit, sizeof fit, "%ld KB %dk", fit_kb, rate);
    else
      snprintf(fit, sizeof fit, "%s", rate < 0 ? sent : "-");
  }
  printf("%5zu %8s %11s %11s %15s %4s  %s\n", songs.size(), t, sent, at, fit,
         player ? (fits ? "yes" : "no") : "?", what.c_str());
}

}  // namespace

long info_blocks(const std::vector<const InfoSong *> &songs, int kbps) {
  long b = 0;
  for (const InfoSong *s : songs) b += blocks_of(bytes_at(*s, kbps));
  return b;
}

bool info_fits(const std::vector<const InfoSong *> &songs, int kbps) {
  std::vector<BatchItem> items;
  // The items point into the songs' own name strings, so the songs must stay unchanged until
  // batch_fits returns.
  for (const InfoSong *s : songs) items.push_back({s->name.c_str(), bytes_at(*s, kbps), -1});
  char why[512];
  return batch_fits(items.data(), static_cast<int>(items.size()), 0, 0, why, sizeof why) != 0;
}

int info_fit_rate(const std::vector<const InfoSong *> &songs) {
  bool converts = false;
  for (const InfoSong *s : songs) converts = converts || s->converts;
  if (!converts) return info_fits(songs, 0) ? -1 : 0;
  // The search runs from the end of the table and stops at the first fit, which is the highest
  // rate only while mp3_rates is in ascending order.
  for (int i = mp3_rate_count - 1; i >= 0; i--)
    if (info_fits(songs, mp3_rates[i])) return mp3_rates[i];
  return 0;
}

// All songs are measured before anything is printed, so messages about skipped ones come ahead of
// the table. Entries of dirs and typed pair up by index, and both must have the same length.
int print_folder_info(const std::vector<std::string> &dirs, const std::vector<std::string> &typed,
                      int kbps, bool player, JsonOut *json) {
  bool failed = false;
  std::vector<InfoFolder> folders;
  for (size_t d = 0; d < dirs.size(); d++) {
    FolderListing l;
    char why[256];
    if (!folder_files(dirs[d].c_str(), true, &l, why, sizeof why)) {
      cli_say_host("%s: the folder cannot be read: %s",
                   unreadable_folder(typed[d], l, true).c_str(), why);
      failed = true;
      continue;
    }
    // Trailing slashes go so that joined paths have just one, but a lone "/" is kept.
    std::string base = typed[d];
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // The added slash keeps a folder "/m/a" from matching files in "/m/ab". When the host path is
    // not found this stays empty, and host_below then uses the listing's names.
    std::string dir_below;
    if (dos::host_path(dirs[d].c_str(), &dir_below) == 0 && dir_below.back() != '/')
      dir_below += '/';
    for (const FolderFile &f : l.files) {
      const std::string below = host_below(f, dir_below);
      const size_t cut = below.rfind('/');
      // With base "m", a song "x/01.mp3" belongs to the row "m/x", and "01.mp3" to "m" itself.
      const std::string where = cut == std::string::npos ? base : base + "/" + below.substr(0, cut);
      InfoSong s;
      if (!measure(f, base + "/" + below, kbps, &s, &failed)) continue;
      // Only the last row is compared, so a folder's songs must come one after another in the
      // listing or it gets a second row. A folder without counted songs gets none.
      if (folders.empty() || folders.back().shown != where) folders.push_back({where, {}});
      folders.back().songs.push_back(std::move(s));
    }
  }
  if (json) {
    json->begin_array("folders");
  } else {
    printf("%5s %8s %11s %11s %15s %4s  %s\n", "songs", "time", "sent", "at 128k", "with fit",
           "fits", "folder");
  }
  // These pointers reach into folders, which must not grow or move from here on.
  std::vector<const InfoSong *> all;
  for (const InfoFolder &f : folders) {
    std::vector<const InfoSong *> songs;
    for (const InfoSong &s : f.songs) songs.push_back(&s);
    all.insert(all.end(), songs.begin(), songs.end());
    print_row(songs, f.shown, player, json);
  }
  if (json) {
    // The array has to be closed first, since "total" is a member of the object around it.
    json->end_array();
    print_row(all, "total", player, json, "total");
    if (player) {
      json->begin_object("player");
      json->number("free_kb", remaining);
      json->number("free_entries", CRIO_MAX_ENTRY - dev_rows());
      json->end_object();
    } else {
      json->null("player");
    }
    json->number("kbps", kbps);
    return failed ? 0 : 1;
  }
  // One folder's row already is the total, so the text table leaves it out; with no folders a row
  // of zeros is printed. JSON has the total in every case.
  if (folders.size() != 1) print_row(all, "total", player);
  if (player)
    printf("the player: %d KB free, %d of %d entries free; songs to convert sent at %d kbit/s\n",
           remaining, CRIO_MAX_ENTRY - dev_rows(), CRIO_MAX_ENTRY, kbps);
  else
    printf("no player: whether they fit is not known; songs to convert sent at %d kbit/s\n", kbps);
  return failed ? 0 : 1;
}
