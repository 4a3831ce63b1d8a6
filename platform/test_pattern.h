// Test support: reproducible file contents for round-trip checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// `n` pseudo-random bytes, the same for the same seed (xorshift).
inline std::vector<uint8_t> test_pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v[i] = static_cast<uint8_t>(x >> 24);
  }
  return v;
}
