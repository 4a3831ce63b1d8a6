// put --dry-run on the emulated player: the plan it prints (as text and as
// JSON) is what the run then does, to the name and the byte, with the same
// songs left out for the same reasons and the same exit status; the dry run
// itself sends nothing and notes nothing in the player's record.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/cli.h"
#include "app/cli_testutil.h"
#include "app/commands_testutil.h"
#include "audio/test_audio.h"
#include "devicelink/crio.h"
#include "platform/test_support.h"
#include "session/record.h"

namespace {

constexpr size_t B = CRIO_SIZE_32KBLOCK;

// An upload of the JSON plan: its player name and bytes.
struct Planned {
  std::string name;
  long long bytes;
  bool operator==(const Planned &) const = default;
};

std::ostream &operator<<(std::ostream &o, const Planned &p) {
  return o << p.name << " " << p.bytes;
}

// The uploads of a JSON plan, in their order (the writer's own form: no
// spaces, names without escapes in these tests).
std::vector<Planned> uploads_of(const std::string &json) {
  std::vector<Planned> v;
  size_t at = json.find("\"upload\":[");
  if (at == std::string::npos) return v;
  while ((at = json.find("{\"name\":\"", at)) != std::string::npos) {
    at += 9;
    const std::string n = json.substr(at, json.find('"', at) - at);
    const size_t b = json.find("\"bytes\":", at) + 8;
    v.push_back({n, std::stoll(json.substr(b))});
  }
  return v;
}

// The lines of `text`.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

class CliPutTest : public CliMusicTest {
 protected:
  // The player's entries, name and size, read from its stored directory.
  static std::vector<Planned> entries() {
    std::vector<Planned> v;
    if (!cRio->RxDirectory()) return {{"<unreadable>", 0}};
    const CDirBlock &d = cRio->m_cDirBlock;
    for (int i = 0; i < d.m_cDirHeader.m_usCountEntry && i < CRIO_MAX_ENTRY; i++)
      v.push_back({d.m_acDirEntry[i].m_szName, d.m_acDirEntry[i].m_lSize});
    return v;
  }
};

TEST_F(CliPutTest, TheDryRunPlansWhatTheRunDoes) {
  struct Case {
    const char *what;
    std::function<void()> setup;
    std::vector<std::string> args;  // after "put", the music folder's paths made whole
    int status;                     // of the dry run and of the run
    int replaced;                   // player files replaced
    std::vector<std::string> plan;  // the dry run's text, the music folder's path taken off
  };
  const std::vector<Case> cases = {
      {"fits, one song converted",
       [this] {
         make_song("music/A/01 One.mp3", 2 * B - 100, 1);
         ASSERT_TRUE(test_write_sound(music("A/02 Two.flac"), "flac", 0.5, 44100, 2));
       },
       {"-r", "A"},
       CLI_OK,
       0,
       {"upload 01 One.mp3", "upload 02 Two.mp3 (converted from 02 Two.flac at 128 kbit/s)"}},
      {"does not fit: the cut",
       [this] {
         make_song("music/A/01 One.mp3", 2 * B - 100, 1);
         make_song("music/A/02 Two.mp3", 3 * B - 100, 2);
         make_song("music/A/03 Three.mp3", B - 100, 3);
         free_blocks(4);  // block 0 and the first song
       },
       {"-r", "A"},
       CLI_FAILED,
       0,
       {"upload 01 One.mp3", "does not fit 02 Two.mp3", "does not fit 03 Three.mp3"}},
      {"a song the player can never store, a file that is no music",
       [this] {
         make_song("music/A/01 One.mp3", B - 100, 1);
         drive_.put("music/A/02 Text.mp3", "not a song at all");
         drive_.put("music/A/cover.jpg", "a picture");
       },
       {"-r", "A"},
       CLI_FAILED,
       0,
       {"skip A/cover.jpg: not music", "skip A/02 Text.mp3 is not an MPEG audio stream",
        "upload 01 One.mp3"}},
      {"a renamed twin",
       [this] {
         make_song("music/A/01 One.mp3", B - 100, 1);
         make_song("music/B/01 One.mp3", B - 200, 2);
       },
       {"-r", "A", "B"},
       CLI_OK,
       0,
       {"upload 01 One.mp3", "upload 01 One (2).mp3 from B/01 One.mp3"}},
      {"a name the player holds, refused",
       [this] {
         seed_player({{"01 One.mp3", 3 * B}});
         make_song("music/A/01 One.mp3", B - 100, 1);
         make_song("music/A/02 Two.mp3", B - 100, 2);
       },
       {"-r", "A"},
       CLI_FAILED,
       0,
       {"skip 01 One.mp3: a file of that name is on the player (--replace replaces it)",
        "upload 02 Two.mp3"}},
      {"a name the player holds, replaced",
       [this] {
         seed_player({{"00 Zero.mp3", B}, {"01 One.mp3", 3 * B}});
         make_song("music/A/01 One.mp3", B - 100, 1);
       },
       {"--replace", "-r", "A"},
       CLI_OK,
       1,
       {"replace 01 One.mp3"}},
      {"too large for the player",
       [this] {
         make_song("music/A/01 One.mp3", B - 100, 1);
         drive_.put("music/big.bin", "");
         std::filesystem::resize_file(music("big.bin"), 1025 * B);
       },
       {"-r", "A", "big.bin"},
       CLI_FAILED,
       0,
       {"skip big.bin: too large for the player (32 MB, it holds 32 MB)", "upload 01 One.mp3"}},
  };
  ScopedStateHome state(root_ + "/state");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root_ + "/music");
    std::filesystem::create_directories(root_ + "/music");
    ASSERT_EQ(CLI_OK, cli({"format", "--yes"}).status);
    c.setup();
    std::vector<std::string> words = {"put"};
    for (const std::string &a : c.args) words.push_back(a[0] == '-' ? a : music(a));
    std::vector<std::string> dry = words, json = words;
    dry.insert(dry.begin() + 1, "--dry-run");
    json.insert(json.begin() + 1, {"--dry-run", "--json"});
    const std::vector<Planned> before = entries();
    record_enable(c.what);  // a record of its own
    player_.reset_counters();

    const CliResult d = cli(dry), j = cli(json);
    EXPECT_EQ(c.status, d.status) << d.err;
    EXPECT_EQ(c.status, j.status) << j.err;
    std::string text = d.out;
    for (size_t at; (at = text.find(root_ + "/music/")) != std::string::npos;)
      text.erase(at, root_.size() + 7);
    EXPECT_EQ(c.plan, lines_of(text)) << d.out;
    EXPECT_EQ(d.err, j.err) << "the same messages";
    // Nothing sent, the directory as it was, nothing noted.
    EXPECT_EQ(0, player_.programs());
    EXPECT_EQ(0, player_.erases());
    EXPECT_EQ(before, entries());
    EXPECT_TRUE(record_entries().empty());

    const CliResult r = cli(words);
    EXPECT_EQ(c.status, r.status) << r.err;
    // The run says every refusal the dry run said, and nothing else but
    // the names the name rule gave.
    for (const std::string &l : lines_of(d.err))
      EXPECT_NE(r.err.find(l + "\n"), std::string::npos) << l << "\n" << r.err;
    for (const std::string &l : lines_of(r.err)) {
      if (l.find("' is stored as '") != std::string::npos) continue;
      EXPECT_NE(d.err.find(l + "\n"), std::string::npos) << l << "\n" << d.err;
    }
    if (c.status == CLI_FAILED && j.out.empty()) {
      // The cut: no document, the same plan as the run's, nothing stored.
      EXPECT_EQ(d.out, r.out);
      EXPECT_EQ(before, entries());
      record_disable();
      continue;
    }
    // The JSON plan's uploads are the entries the run added, to the byte,
    // a replaced file in its place.
    const std::vector<Planned> planned = uploads_of(j.out);
    std::vector<Planned> after = entries(), added;
    for (const Planned &e : after)
      if (std::find(before.begin(), before.end(), e) == before.end()) added.push_back(e);
    EXPECT_EQ(planned, added) << j.out;
    EXPECT_EQ(after.size(), before.size() + planned.size() - c.replaced) << j.out;
    EXPECT_FALSE(record_entries().empty());
    record_disable();
  }
}

TEST_F(CliPutTest, JsonGoesWithTheDryRunAndShowsAReplacedFileUnderDelete) {
  EXPECT_EQ(CLI_USAGE, cli({"put", "--json", music("x.mp3")}).status);
  seed_player({{"01 One.mp3", 3 * B}});
  make_song("music/01 One.mp3", B - 100, 1);
  const CliResult j = cli({"put", "--dry-run", "--json", "--replace", music("01 One.mp3")});
  EXPECT_EQ(CLI_OK, j.status) << j.err;
  EXPECT_EQ(
      "{\"skip\":[],\"keep\":[],\"delete\":[\"01 One.mp3\"],\"upload\":[{\"name\":\"01 "
      "One.mp3\",\"from\":\"" +
          music("01 One.mp3") +
          "\",\"converted_kbps\":null,\"gain_db\":null,\"bytes\":32668,\"blocks\":1}],\"order\":"
          "false}\n",
      j.out);
}

}  // namespace
