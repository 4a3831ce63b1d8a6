// The JSON writer.
#include "app/json_out.h"

#include <cstdint>

namespace {

// The length of the well-formed UTF-8 character at `s` (of `n` bytes), or
// 0: no overlong form, no surrogate, nothing above U+10FFFF.
size_t utf8_length(const unsigned char *s, size_t n) {
  const unsigned char c = s[0];
  size_t len;
  uint32_t min, cp;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    // Leads 0xC0 and 0xC1 are left out because they could only begin an overlong form. For C3 A9,
    // cp starts as 3 and the loop below makes it (3 << 6) | 0x29 = 0xE9.
    len = 2, min = 0x80, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, min = 0x800, cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, min = 0x10000, cp = c & 0x07;
  } else {
    return 0;
  }
  // Checked before the loop, so that a character cut off by the end of the string is refused
  // without reading past it.
  if (n < len) return 0;
  for (size_t i = 1; i < len; i++) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  // The lead byte alone does not rule out every bad form: E0 80 AF decodes to 0x2F, below the
  // 0x800 that needs three bytes.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string JsonOut::quoted(const std::string &bytes) {
  std::string out = "\"";
  const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      i++;
    } else if (c < 0x20 || c == 0x7F) {
      const char *named = c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : nullptr;
      char esc[8];
      if (!named) snprintf(esc, sizeof esc, "\\u%04x", c);
      out += named ? named : esc;
      i++;
    } else if (size_t len = utf8_length(s + i, n - i)) {
      out.append(bytes, i, len);
      i += len;
    } else {
      // Just one byte is given up, and the next is tried as a new start: E6 97 78 becomes two
      // U+FFFD and then "x".
      out += "\xEF\xBF\xBD";  // U+FFFD
      i++;
    }
  }
  out += '"';
  return out;
}

// Writes what goes before a value: a comma unless it is the first at its level, then the key. At
// depth 0 a key is dropped, as no object encloses it.
void JsonOut::value_start(const char *key) {
  if (too_deep_) return;
  if (has_item_[depth_]) fputc(',', out_);
  has_item_[depth_] = true;
  if (key && depth_ > 0) fprintf(out_, "%s:", quoted(key).c_str());
}

void JsonOut::open(const char *key, char bracket) {
  // Once one bracket is refused, those inside it are counted too, so that each later close is
  // matched with the open it belongs to.
  if (too_deep_ || depth_ == MAX_DEPTH) {
    too_deep_++;
    return;
  }
  value_start(key);
  fputc(bracket, out_);
  depth_++;
  // An earlier sibling may have left this level's flag set, which would put a comma straight after
  // the bracket.
  has_item_[depth_] = false;
  closer_[depth_] = bracket == '{' ? '}' : ']';
}

void JsonOut::close() {
  if (too_deep_) {
    too_deep_--;
    return;
  }
  if (depth_ == 0) return;
  fputc(closer_[depth_], out_);
  depth_--;
}

void JsonOut::begin_object(const char *key) {
  open(key, '{');
}
void JsonOut::end_object() {
  close();
}
void JsonOut::begin_array(const char *key) {
  open(key, '[');
}
void JsonOut::end_array() {
  close();
}

void JsonOut::string(const char *key, const std::string &value) {
  if (too_deep_) return;
  value_start(key);
  fputs(quoted(value).c_str(), out_);
}

void JsonOut::number(const char *key, long long value) {
  if (too_deep_) return;
  value_start(key);
  fprintf(out_, "%lld", value);
}

void JsonOut::thousandths(const char *key, long long t) {
  if (too_deep_) return;
  value_start(key);
  // Negated as unsigned, since the lowest long long has no positive counterpart. The sign is
  // printed apart: for -5, a / 1000 is 0 and would lose it, where "-0.005" is wanted.
  const unsigned long long a =
      t < 0 ? 0ull - static_cast<unsigned long long>(t) : static_cast<unsigned long long>(t);
  fprintf(out_, "%s%llu.%03llu", t < 0 ? "-" : "", a / 1000, a % 1000);
}

void JsonOut::boolean(const char *key, bool value) {
  if (too_deep_) return;
  value_start(key);
  fputs(value ? "true" : "false", out_);
}

void JsonOut::null(const char *key) {
  if (too_deep_) return;
  value_start(key);
  fputs("null", out_);
}

void JsonOut::end() {
  // Whatever is still open is closed in its own bracket.
  while (too_deep_ || depth_ > 0) close();
  fputc('\n', out_);
}
