// The settings: a table of keys, the file read line by line, and the
// options laid over it.
#include "app/settings.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/encode.h"
#include "platform/statefile.h"

namespace {

// A key's words, in the order of their values (0, 1, ...).
struct Key {
  // Compared exactly by settings_read_text, so 'Bitrate' is an unknown key although the words
  // after the '=' may be in either case.
  const char *key;
  int fallback;              // the default value
  const char *const *words;  // null: a bit rate
};

// A word's position is its value, so these must stay in the order of LevelRule; the closing null
// ends the loops that walk the table.
const char *const LEVEL_WORDS[] = {"off", "track", "album", nullptr};
const char *const FILL_WORDS[] = {"album", "shuffle", "fresh", nullptr};
const char *const YES_NO[] = {"no", "yes", nullptr};
const char *const LINK_WORDS[] = {"normal", "uhs", nullptr};

// Indexed directly by SettingId: the rows must keep the order of the enum, or a key would set its
// neighbour.
const Key keys[SETTING_COUNT] = {
    {"bitrate", MP3_DEFAULT_KBPS, nullptr},
    {"min-bitrate", 96, nullptr},
    {"level", LEVEL_OFF, LEVEL_WORDS},
    {"fill", FILL_ALBUM, FILL_WORDS},
    {"keep-tags", 0, YES_NO},
    {"link", LINK_NORMAL, LINK_WORDS},
};

// The file's settings, and the options' over them.
Setting g_file[SETTING_COUNT];
Setting g_option[SETTING_COUNT];
// An entry of g_option counts only while its flag here is set, so clearing the flag alone brings
// the file's value back.
bool g_optioned[SETTING_COUNT];
std::string g_path;
bool g_found = false;
std::vector<std::string> g_problems;
// False until defaults() has run. Before that g_file is all zero, and a bitrate of 0 would read as
// BITRATE_FIT instead of the default.
bool g_ready = false;

// Leaves g_option and g_optioned alone, so that reading the file again does not lose an option.
void defaults() {
  for (int i = 0; i < SETTING_COUNT; i++)
    g_file[i] = {keys[i].fallback, SOURCE_DEFAULT, 0, nullptr};
  g_ready = true;
}

bool valid(int id) {
  return id >= 0 && id < SETTING_COUNT;
}

// What a key takes, for a reason: "off, track or album".
std::string choices(int id) {
  std::string s;
  if (!keys[id].words) {
    for (int i = 0; i < mp3_rate_count; i++) s += std::to_string(mp3_rates[i]) + ", ";
    if (id == SETTING_BITRATE) return s + "or fit";
    // Drops the trailing ", ", then puts " or" in place of the last comma: "..., 224, 256, " ends
    // as "..., 224 or 256".
    s.resize(s.size() - 2);
    const size_t last = s.rfind(", ");
    return s.substr(0, last) + " or" + s.substr(last + 1);
  }
  const char *const *w = keys[id].words;
  for (int i = 0; w[i]; i++) {
    // The word before the null gets " or " instead of a comma, so two words read "no or yes".
    if (i > 0) s += w[i + 1] ? ", " : " or ";
    s += w[i];
  }
  return s;
}

std::string trimmed(const std::string &s) {
  // The '\r' lets lines that end in CRLF be read like the others.
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// The text as a problem shows it: control bytes as '?', at most 40 bytes.
std::string shown(const std::string &s) {
  std::string t = s.substr(0, 40);
  for (char &c : t)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  // The length tested is that of the whole text, so exactly 40 bytes get no dots and 41 do.
  return s.size() > 40 ? t + "..." : t;
}

}  // namespace

int setting(SettingId id) {
  return setting_entry(id).value;
}

Setting setting_entry(SettingId id) {
  if (!g_ready) defaults();
  if (!valid(id)) return {0, SOURCE_DEFAULT, 0, nullptr};
  return g_optioned[id] ? g_option[id] : g_file[id];
}

const char *setting_key(SettingId id) {
  return valid(id) ? keys[id].key : "";
}

std::string setting_words(SettingId id, int value) {
  if (!valid(id)) return "";
  if (!keys[id].words)
    return id == SETTING_BITRATE && value == BITRATE_FIT ? "fit" : std::to_string(value);
  // Searched rather than indexed, so a value outside the table gives "" and not a read past its
  // end.
  for (int i = 0; keys[id].words[i]; i++)
    if (i == value) return keys[id].words[i];
  return "";
}

// `*value` is written only on success and `why` only on failure.
int setting_parse(SettingId id, const char *words, int *value, char *why, size_t n) {
  if (!valid(id)) {
    snprintf(why, n, "is no setting");
    return 0;
  }
  if (keys[id].words) {
    for (int i = 0; keys[id].words[i]; i++) {
      if (strcasecmp(words, keys[id].words[i]) != 0) continue;
      *value = i;
      return 1;
    }
  } else if (id == SETTING_BITRATE && strcasecmp(words, "fit") == 0) {
    *value = BITRATE_FIT;
    return 1;
  } else {
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would refuse
    // a good number.
    errno = 0;
    const long v = strtol(words, &end, 10);
    // An empty text stops at `words` and "128k" stops at the 'k', so both are refused. The bound
    // of 1000 comes before the cast: 4294967424 would otherwise narrow to 128 and pass.
    if (end != words && *end == 0 && errno == 0 && v > 0 && v <= 1000 &&
        mp3_rate_ok(static_cast<int>(v))) {
      *value = static_cast<int>(v);
      return 1;
    }
  }
  snprintf(why, n, "takes %s", choices(id).c_str());
  return 0;
}

void settings_reset() {
  defaults();
  for (bool &o : g_optioned) o = false;
  g_path.clear();
  g_found = false;
  g_problems.clear();
}

const std::vector<std::string> &settings_problems() {
  return g_problems;
}

const std::string &settings_path() {
  return g_path;
}

bool settings_found() {
  return g_found;
}

void settings_read_text(const std::string &path, const std::string &text) {
  defaults();
  g_problems.clear();
  g_path = path;
  g_found = true;
  size_t at = 0;
  // The count goes up in the loop header, so blank, comment and refused lines are counted too and
  // the numbers match the file.
  for (int line = 1; at < text.size(); line++) {
    size_t end = text.find('\n', at);
    // A last line without a newline ends with the text; `at` then lands past the size and the loop
    // stops.
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(at, end - at);
    at = end + 1;
    const size_t hash = l.find('#');
    if (hash != std::string::npos) l.erase(hash);
    l = trimmed(l);
    if (l.empty()) continue;
    const std::string where = path + ":" + std::to_string(line) + ": ";
    // Only the first '=' divides the line; a later one belongs to the words.
    const size_t eq = l.find('=');
    if (eq == std::string::npos) {
      g_problems.push_back(where + "'" + shown(l) + "' is not key = value");
      continue;
    }
    const std::string key = trimmed(l.substr(0, eq)), words = trimmed(l.substr(eq + 1));
    int id = 0;
    while (id < SETTING_COUNT && key != keys[id].key) id++;
    if (id == SETTING_COUNT) {
      g_problems.push_back(where + "unknown key '" + shown(key) + "'");
      continue;
    }
    int value = 0;
    char why[256];
    const SettingId sid = static_cast<SettingId>(id);
    if (!setting_parse(sid, words.c_str(), &value, why, sizeof why)) {
      // A bad value leaves the default, even after an earlier good line.
      g_file[id] = {keys[id].fallback, SOURCE_DEFAULT, 0, nullptr};
      g_problems.push_back(where + key + " " + why + ", not '" + shown(words) +
                           "': " + setting_words(sid, keys[id].fallback) + " is used");
      continue;
    }
    g_file[id] = {value, SOURCE_FILE, line, nullptr};
  }
}

void settings_load() {
  // A file larger than this is no settings file of ours: its start is read.
  constexpr size_t MAX = 64 * 1024;
  std::string path, text;
  char why[512];
  // Done before the path is looked for, so each early way out leaves the defaults and no trace of
  // an earlier file.
  defaults();
  g_path.clear();
  g_found = false;
  g_problems.clear();
  if (!config_file_path(&path)) return;
  g_path = path;
  const int r = config_read(&text, MAX, why, sizeof why);
  if (r < 0) g_problems.push_back(std::string(why) + ": the defaults are used");
  if (r > 0) settings_read_text(path, text);
}

// The pointer `option` is kept as it is, not copied, so the text must live as long as the option
// is in effect.
int settings_option(SettingId id, const char *option, const char *words, char *why, size_t n) {
  int value = 0;
  char reason[256];
  if (!setting_parse(id, words, &value, reason, sizeof reason)) {
    snprintf(why, n, "%s %s", option, reason);
    return 0;
  }
  if (!g_ready) defaults();
  g_option[id] = {value, SOURCE_OPTION, 0, option};
  g_optioned[id] = true;
  return 1;
}

void settings_clear_options() {
  if (!g_ready) defaults();
  for (bool &o : g_optioned) o = false;
}
