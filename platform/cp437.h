// Code page 437, the PC's character set, and its meeting with UTF-8.
//
// The table gives the glyph a PC shows for each byte, 0x00-0x1F and 0x7F
// included (smileys, arrows, the house), so it serves both the screen and the
// names of files. 0x00 is a blank cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// Unicode code point of the glyph of each CP437 byte.
extern const uint16_t cp437_unicode[256];

/// Appends the UTF-8 form of code point `u` (below 0x10000) to `out`.
void utf8_append(std::string *out, uint32_t u);
/// Appends the UTF-8 form of CP437 byte `c` to `out`.
void cp437_append_utf8(std::string *out, unsigned char c);
/// The UTF-8 form of the CP437 text `s` (up to its terminator).
std::string cp437_to_utf8(const char *s);
/// CP437 byte for code point `u`: ASCII maps to itself, other characters to
/// the byte showing that glyph. 1 when there is one, else 0 and '?'.
int unicode_to_cp437(uint32_t u, unsigned char *c);
/// Decodes one UTF-8 character from `s` (at most `n` bytes). Returns its
/// length, or 0 when the bytes are not valid UTF-8 (overlong, surrogate, cut).
int utf8_decode(const char *s, size_t n, uint32_t *u);
/// 1 when all of `s` is valid UTF-8.
int utf8_valid(const char *s);
/// Converts the UTF-8 text `s` to CP437: characters without a CP437 form
/// become '?', bytes that are not valid UTF-8 are copied as they are. Returns
/// 1 when every character had its own CP437 form, else 0.
int utf8_to_cp437(const char *s, std::string *out);

/// Cells a terminal gives code point `u`: 2 for the wide characters of East
/// Asian scripts (CJK, kana, hangul, full-width forms, most emoji), 0 for a
/// combining mark or a zero-width character, else 1.
int unicode_cells(uint32_t u);
