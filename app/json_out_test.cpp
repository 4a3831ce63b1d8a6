/*
 * Checks the JSON writer by comparing its whole output, byte for byte, with the text expected.
 * Each case drives a fresh writer over a stream in memory, and the text is taken once that stream
 * is closed. The first test covers escaping, both through the static function and through a
 * written document; the others cover commas, keys, unbalanced closes and nesting beyond the limit.
 */
#include "app/json_out.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// What `write` puts out through a writer, as one string.
std::string written(const std::function<void(JsonOut &)> &write) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  if (!f) return "";
  {
    JsonOut j(f);
    write(j);
  }
  // The stream must be closed before buf and len are read, as open_memstream brings them up to
  // date only on a flush or close. The buffer is then the caller's to free.
  fclose(f);
  std::string s(buf, len);
  free(buf);
  return s;
}

TEST(JsonOutTest, StringsAreEscapedWhateverBytesTheyHold) {
  const std::string fffd = "\xEF\xBF\xBD";
  // The row with a NUL gives its length, 3, because a string made from the bare literal would end
  // at the NUL.
  const struct {
    const char *what;
    std::string bytes, json;
  } cases[] = {
      {"plain", "intro.mp3", "\"intro.mp3\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"control bytes", "\n\t\r\x01\x1f\x7f", "\"\\n\\t\\r\\u0001\\u001f\\u007f\""},
      {"a NUL", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"UTF-8 of every length", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5",
       "\"\xC3\xA9t\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5\""},
      {"a Latin-1 byte", "caf\xE9.mp3", "\"caf" + fffd + ".mp3\""},
      {"a character cut short", "\xE6\x97", "\"" + fffd + fffd + "\""},
      {"a character cut short before an ASCII byte", "\xE6\x97x", "\"" + fffd + fffd + "x\""},
      {"an overlong slash", "\xC0\xAF", "\"" + fffd + fffd + "\""},
      {"a surrogate", "\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.json, JsonOut::quoted(c.bytes)) << c.what;
    // The same bytes as a whole document: a lone value with no key, followed by the newline from
    // end().
    EXPECT_EQ(c.json + "\n", written([&](JsonOut &j) {
                j.string(nullptr, c.bytes);
                j.end();
              }))
        << c.what;
  }
}

TEST(JsonOutTest, ValuesTakeTheirKeysAndCommasAndTheDocumentEndsWithALine) {
  EXPECT_EQ(
      "{\"files\":[{\"n\":1,\"s\":0.000,\"t\":1.500,\"u\":-0.005,\"ok\":true,\"x\":null},{}],"
      "\"\\\"k\\\"\":false}\n",
      written([](JsonOut &j) {
        j.begin_object();
        j.begin_array("files");
        j.begin_object();
        j.number("n", 1);
        j.thousandths("s", 0);
        j.thousandths("t", 1500);
        j.thousandths("u", -5);
        j.boolean("ok", true);
        j.null("x");
        j.end_object();
        j.begin_object();
        j.end_object();
        j.end_array();
        j.boolean("\"k\"", false);
        j.end();
      }));
  // What is left open is closed by end(), and an end too many does nothing.
  EXPECT_EQ("{\"a\":[1,[]]}\n", written([](JsonOut &j) {
              j.begin_object();
              j.begin_array("a");
              j.number(nullptr, 1);
              j.begin_array();
              // Three levels are open here, so end() writes "]]}" and the newline. The end_array()
              // after it finds depth 0 and adds nothing.
              j.end();
              j.end_array();
            }));
  // Nesting past the writer's depth is left out whole, and the rest stays
  // one document.
  EXPECT_EQ("[[[[[[[[]]]]]]],2]\n", written([](JsonOut &j) {
              // Eight of the ten brackets are written and two only counted, so the 1 is dropped.
              // Of the nine closes, two use up that count and seven write "]", which leaves the
              // outermost array open to take ",2".
              for (int i = 0; i < 10; i++) j.begin_array();
              j.number(nullptr, 1);
              for (int i = 0; i < 9; i++) j.end_array();
              j.number(nullptr, 2);
              j.end();
            }));
}

}  // namespace
