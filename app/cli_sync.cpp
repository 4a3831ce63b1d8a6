// sync: makes the player hold exactly the songs named, in their order, with
// the fewest transfers. A player file whose name, size and property bytes
// match a song is kept; the others are deleted (one store, before any of
// their blocks is used again); the missing songs are uploaded, each stored as
// it is done; then the order is stored. Every store leaves a sound directory,
// so a sync cut part-way is finished by the next one.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli_commands.h"
#include "app/cli_progress.h"
#include "app/transfer.h"
#include "devicelink/crio.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/process.h"
#include "session/devlist.h"
#include "session/session.h"

namespace {

// 1 when the player's file in row `i` holds song `s`: name, size, property bytes.
bool entry_matches(int i, const CliSong &s) {
  return strcmp(name[i], s.name.c_str()) == 0 && static_cast<long long>(size[i]) == s.bytes &&
         memcmp(props[i], s.property, 4) == 0;
}

void action(const char *what, const std::string &n) {
  printf("%s %s\n", what, cp437_to_utf8(n.c_str()).c_str());
  fflush(stdout);
}

// The entry order that puts the songs in their order, the others (files
// that could not be deleted) after; true when it differs from the present one.
bool wanted_order(const std::vector<CliSong> &songs, std::vector<int> *order) {
  std::vector<std::string> names;
  for (const CliSong &s : songs) names.push_back(s.name);
  return cli_play_order(names, order);
}

}  // namespace

int cli_sync(int argc, char **argv) {
  static const option opts[] = {{"dry-run", no_argument, nullptr, 'n'},
                                {"verify", no_argument, nullptr, 'v'},
                                {"help", no_argument, nullptr, 'h'},
                                {nullptr, 0, nullptr, 0}};
  bool dry = false;
  int status = CLI_OK;
  for (int c; (c = cli_next_option(argc, argv, ":nh", opts, &status)) != -1;) {
    if (c == -2) return status;
    if (c == 'n') dry = true;
    if (c == 'v') WUBO_verify_writes(1);
  }
  if (optind >= argc) return cli_usage("no DIR or PLAYLIST given");
  if ((status = cli_connect()) != CLI_OK) return status;

  std::vector<CliSong> listed, songs;
  for (int i = optind; i < argc; i++) cli_add_songs(argv[i], true, &listed);
  // A song that cannot be read now (a typo, a disk not mounted) must not
  // cost the player its copy: nothing changes until every one can be.
  if (g_cli_failed) {
    cli_say("nothing changed: each song named must be readable");
    return CLI_FAILED;
  }
  // An empty folder (a disk not mounted, a playlist emptied) would delete
  // every file on the player: that is rm --all's job, asked for by name.
  if (listed.empty() && dev_rows() > 0) {
    cli_say("nothing changed: no song named (rm --all empties the player)");
    return CLI_FAILED;
  }
  // The player never gets two entries of one name.
  for (const CliSong &s : listed)
    if (!cli_named_twice(songs, s)) songs.push_back(s);

  // Matching: each song keeps the first player file that holds it.
  int rows = dev_rows();
  std::vector<int> kept_by(songs.size(), -1);
  std::vector<bool> keep(static_cast<size_t>(rows), false);
  for (size_t s = 0; s < songs.size(); s++) {
    for (int i = 0; i < rows && kept_by[s] < 0; i++) {
      if (keep[i] || !entry_matches(i, songs[s])) continue;
      keep[i] = true;
      kept_by[s] = i;
    }
  }
  // A delete takes the first entry of its name: a kept file sharing its name
  // with one to delete is sent again instead (only a damaged directory has two).
  for (int i = 0; i < rows; i++) {
    if (keep[i]) continue;
    for (int j = 0; j < i; j++) {
      if (!keep[j] || strcmp(name[j], name[i]) != 0) continue;
      keep[j] = false;
      for (int &k : kept_by)
        if (k == j) k = -1;
    }
  }

  std::vector<int> doomed;
  long freed = 0;
  for (int i = 0; i < rows; i++) {
    if (keep[i]) continue;
    doomed.push_back(i);
    freed += static_cast<long>(size_align[i]);
  }
  std::vector<BatchItem> items;
  std::vector<size_t> sent;
  long blocks = 0;
  for (size_t s = 0; s < songs.size(); s++) {
    if (kept_by[s] >= 0) continue;
    sent.push_back(s);
    items.push_back({songs[s].name.c_str(), songs[s].bytes, -1});
    blocks += blocks_of(songs[s].bytes);
  }
  char why[512];
  if (!batch_fits(items.data(), static_cast<int>(items.size()), static_cast<int>(doomed.size()),
                  freed, why, sizeof why)) {
    cli_say("%s", why);
    return CLI_FAILED;
  }
  // The order after the deletes and uploads: kept files in their present
  // order, then the uploads in the songs' order.
  std::vector<size_t> after;
  for (int i = 0; i < rows; i++)
    for (size_t s = 0; s < songs.size(); s++)
      if (kept_by[s] == i) after.push_back(s);
  for (size_t s : sent) after.push_back(s);
  bool reorder = false;
  for (size_t k = 0; k < after.size(); k++) reorder = reorder || after[k] != k;

  for (size_t s = 0; s < songs.size(); s++)
    if (kept_by[s] >= 0) action("keep", songs[s].name);
  for (int i : doomed) action("delete", name[i]);
  if (dry) {
    for (size_t s : sent) {
      cli_say_lossy(songs[s]);
      action("upload", songs[s].name);
    }
    if (reorder) printf("order\n");
    return cli_outcome();
  }

  long blocks_sent = 0;
  int stores = 0;
  size_t uploaded = 0;
  bool deleted_all = true;
  for (int i : doomed) {
    char file[CRIO_SIZE_NAME + 28];
    snprintf(file, sizeof file, "%s", name[i]);
    if (!WUBO_delete_file(file, 0)) {
      cli_report();
      deleted_all = false;
    }
  }
  if (!doomed.empty() && sent.empty() && reorder && deleted_all) {
    // Nothing to send: the order's one store carries the deletes too. The
    // kept files now stand in their present order, so song k's entry is its
    // rank among them.
    std::vector<int> rank(songs.size(), -1), order;
    for (size_t k = 0; k < after.size(); k++) rank[after[k]] = static_cast<int>(k);
    for (size_t s = 0; s < songs.size(); s++) order.push_back(rank[s]);
    printf("order\n");
    if (!WUBO_order_files(order.data(), static_cast<int>(order.size()))) {
      cli_report();
      return CLI_FAILED;
    }
    printf("%zu kept, %zu deleted, 0 uploaded: 1 blocks sent, 1 directory stores\n", songs.size(),
           doomed.size());
    return cli_outcome();
  }
  // The deletes are stored before any freed block is written again.
  if (!doomed.empty()) {
    if (!WUBO_store_dir()) {
      cli_say("Error while writing FAT on Rio ! (driver says: %s)", last_error);
      return CLI_FAILED;
    }
    stores++;
  }
  cli_progress_start(blocks, cli_progress_shown());
  for (size_t k = 0; k < sent.size(); k++) {
    const CliSong &s = songs[sent[k]];
    if (cli_stopped(s.name)) break;
    cli_say_lossy(s);
    action("upload", s.name);
    cli_progress_file(s.name.c_str());
    int rc = upload_source(*s.source, false, k + 1 < sent.size(), cli_report);
    if (rc < 0) break;
    if (rc > 0) {
      uploaded++;
      blocks_sent += blocks_of(s.bytes);
      stores++;
    }
  }
  cli_progress_end();
  if (g_signal_pending) return cli_outcome();

  // The order, from the directory as the player now holds it.
  if ((!sent.empty() || !doomed.empty()) && !WUBO_list_rio()) {
    cli_report();
    return CLI_FAILED;
  }
  std::vector<int> order;
  if (wanted_order(songs, &order)) {
    printf("order\n");
    if (WUBO_order_files(order.data(), static_cast<int>(order.size())))
      stores++;
    else
      cli_report();
  }
  printf("%zu kept, %zu deleted, %zu uploaded: %ld blocks sent, %d directory stores\n",
         songs.size() - sent.size(), doomed.size(), uploaded, blocks_sent + stores, stores);
  return cli_outcome();
}
