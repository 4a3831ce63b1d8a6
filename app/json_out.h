// A small writer of one JSON document, for the commands' --json output:
// values go straight to the stream as they come, commas and nesting are
// kept for the caller, and strings are escaped whatever bytes they hold.
#pragma once

#include <cstdio>
#include <string>

class JsonOut {
 public:
  explicit JsonOut(FILE *out) : out_(out) {}
  JsonOut(const JsonOut &) = delete;
  JsonOut &operator=(const JsonOut &) = delete;

  // Each value takes the key it has in the enclosing object; in an array, or
  // for the document itself, the key is nullptr.
  void begin_object(const char *key = nullptr);
  void end_object();
  void begin_array(const char *key = nullptr);
  void end_array();
  void string(const char *key, const std::string &value);
  void number(const char *key, long long value);
  /// `thousandths` / 1000 with three decimals (milliseconds as seconds).
  void thousandths(const char *key, long long thousandths);
  void boolean(const char *key, bool value);
  void null(const char *key);
  /// Ends the document with a newline once every object and array is closed.
  void end();

  /// `bytes` as a JSON string, quotes included: '"', '\\' and the control
  /// bytes escaped, UTF-8 kept as it is, and each byte that is no part of
  /// a well-formed UTF-8 character as U+FFFD (JSON text is UTF-8).
  static std::string quoted(const std::string &bytes);

 private:
  static constexpr int MAX_DEPTH = 8;
  void value_start(const char *key);
  void open(const char *key, char bracket);
  void close();
  FILE *out_;
  int depth_ = 0;
  int too_deep_ = 0;                   // opened past MAX_DEPTH: not written, and so not closed
  bool has_item_[MAX_DEPTH + 1] = {};  // per level: a value written already
  char closer_[MAX_DEPTH + 1] = {};    // per level: '}' or ']'
};
