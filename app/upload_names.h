// The names one upload batch gives its songs on the player. The player keeps
// one flat list of names of at most 99 bytes, so a song is never left out
// for its name: a name longer than that is shortened (its start, with the
// leading track number, then "~" for the cut, then its extension), and a
// second song of a name the batch has given already gets " (2)", a third
// " (3)", before the extension. The rule depends only on the names in the
// order they are taken, so the same library named again in the same order
// gets the same names: a second sync finds the songs it sent under them.
#pragma once

#include <string>
#include <unordered_set>

/// The player names a batch has given, letter case aside (as the player's
/// same-name rules compare them).
class UploadNames {
 public:
  /// Takes `name` (CP437) as given: a player file that stays, a song named already.
  void take(const std::string &name);
  /// true when a name alike `name` is taken.
  bool taken(const std::string &name) const;
  /// The player name for a song that would be called `wanted` (CP437): the
  /// name shortened to what the player keeps, then numbered until it is
  /// free, and taken. "" for an empty `wanted` (nothing is taken).
  std::string give(const std::string &wanted);

 private:
  std::unordered_set<std::string> folded_;
};

/// The name under which the player's record says the PC file at DOS path
/// `path` was sent, when the player still holds that very file (its name,
/// size and property bytes in the device list) and the name is `wanted` as
/// the rule numbers it; else "". A batch that gives it back to that song
/// finds it again however the songs around it have changed.
std::string recorded_upload_name(const std::string &path, const std::string &wanted);

/// `n` as the player's same-name rule compares it (names_alike): up to its
/// first NUL, A-Z as a-z.
std::string name_folded(const std::string &n);

/// `wanted` as the player keeps it with the number `n` (1: none, else " (n)"
/// before the extension), shortened when longer than a player name holds.
std::string upload_name_numbered(const std::string &wanted, int n);
