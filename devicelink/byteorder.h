// Little-endian words as the player stores them, read and written byte by
// byte so that the order is visible and no unaligned access is made.
#pragma once

#include <cstdint>

/// The 16-bit little-endian word at `p`.
inline uint16_t get_le16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

/// Stores `v` at `p` as a 16-bit little-endian word.
inline void put_le16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

/// The 32-bit little-endian word at `p`.
inline uint32_t get_le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

/// Stores `v` at `p` as a 32-bit little-endian word.
inline void put_le32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

/// 0 minus the sum, modulo 65536, of the `words` little-endian words at `p`.
inline uint16_t negated_word_sum(const uint8_t *p, int words) {
  uint16_t sum = 0;
  for (int i = 0; i < words; i++) sum = static_cast<uint16_t>(sum + get_le16(p + 2 * i));
  return static_cast<uint16_t>(0 - sum);
}
