// The owner's standing choices, for the command line and the screen alike:
// each setting has its default, the settings file may set it
// ($XDG_CONFIG_HOME/zuna/zuna.conf, else ~/.config/zuna/zuna.conf, lines
// "key = value" and "#" comments), and an option of the command line beats
// both. A key the file does not know, or a value a key does not take, is
// named with its line and the default stays: nothing else changes.
//
// An option that stands for a setting gives its value through
// settings_option (its words checked as in the file); the code that uses a
// setting reads it with setting(), whoever set it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum SettingId {
  SETTING_BITRATE,      // the conversion's rate: kbit/s, or BITRATE_FIT
  SETTING_MIN_BITRATE,  // the lowest rate a fit may choose: kbit/s
  SETTING_LEVEL,        // the loudness of the copies: LevelRule
  SETTING_FILL,         // which songs a fill takes: FillRule
  SETTING_KEEP_TAGS,    // songs go with their tags: 0 or 1
  SETTING_LINK,         // the link from the first read on: LinkStart
  SETTING_COUNT
};

/// The bitrate setting's value for "fit": the highest rate at which the batch fits.
constexpr int BITRATE_FIT = 0;
enum LevelRule { LEVEL_OFF, LEVEL_TRACK, LEVEL_ALBUM };
enum FillRule { FILL_ALBUM, FILL_SHUFFLE, FILL_FRESH };
enum LinkStart { LINK_NORMAL, LINK_UHS };

enum SettingSource { SOURCE_DEFAULT, SOURCE_FILE, SOURCE_OPTION };

/// A setting in effect: its value, and where it came from.
struct Setting {
  int value;
  SettingSource source;
  int line;            // the file's line, for SOURCE_FILE
  const char *option;  // the option, for SOURCE_OPTION ("--bitrate")
};

/// The value of `id` in effect.
int setting(SettingId id);
/// The same with where it came from.
Setting setting_entry(SettingId id);
/// The key of `id` in the file ("keep-tags").
const char *setting_key(SettingId id);
/// The words of `value` as the file writes them ("fit", "album", "yes").
std::string setting_words(SettingId id, int value);

/// Reads the value `words` for `id`: 1 with it in `*value`, or 0 with what
/// the key takes in `why` ("takes off, track or album").
int setting_parse(SettingId id, const char *words, int *value, char *why, size_t n);

/// Reads the settings file (the options' values stay): each of its
/// settings replaces the default, and each line it cannot use becomes a
/// problem ("PATH:3: unknown key 'bitrat'"), its setting left at the
/// default. No file: the defaults, and no problem.
void settings_load();
/// The same from the file's text `text`, named `path` in the problems.
void settings_read_text(const std::string &path, const std::string &text);
/// The lines of the file read last that could not be used, each said in full.
const std::vector<std::string> &settings_problems();
/// Every setting back to its default (the file forgotten, the options too).
void settings_reset();
/// The file's path, as looked for last ("" when HOME names none), and
/// whether it was there.
const std::string &settings_path();
bool settings_found();

/// The option `option` ("--bitrate") sets `id` to `words`: 1, or 0 with
/// "--bitrate takes ..." in `why` (the setting unchanged).
int settings_option(SettingId id, const char *option, const char *words, char *why, size_t n);
/// Forgets the options' values: the file's and the defaults are in effect
/// again (each command starts so).
void settings_clear_options();
