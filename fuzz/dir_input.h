// The directory targets' input: a flag byte, then the bytes of a 32 KB
// directory block (zeros where the input ends), its checksums made right
// when the flag's bit 0 is set, so that both loaded and refused blocks are
// reached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "devicelink/byteorder.h"
#include "devicelink/crio.h"

/// Code that runs for every byte or port access and holds nothing for the
/// fuzzer to learn: no coverage feedback.
#define NO_FEEDBACK __attribute__((no_sanitize("coverage", "vptr")))

/// 0 minus the sum of `words` little-endian words: a checksum.
NO_FEEDBACK inline uint16_t fuzz_word_sum(const uint8_t *p, size_t words) {
  uint16_t sum = 0;
  for (size_t i = 0; i < words; i++) sum = static_cast<uint16_t>(sum - get_le16(p + 2 * i));
  return sum;
}

/// Makes a block load: body checksum first, then the header checksum over it.
inline void fix_checksums(uint8_t *b) {
  put_le16(b + offsetof(CDirHeader, m_usChecksum2),
           fuzz_word_sum(b + sizeof(CDirHeader), (CRIO_SIZE_32KBLOCK - sizeof(CDirHeader)) / 2));
  put_le16(b + offsetof(CDirHeader, m_usChecksum1), 0);
  put_le16(b + offsetof(CDirHeader, m_usChecksum1), fuzz_word_sum(b, sizeof(CDirHeader) / 2));
}

/// Fills the 32 KB `block` from the input `data`; returns its flag byte.
inline uint8_t read_dir_input(const uint8_t *data, size_t size, uint8_t *block) {
  const uint8_t flag = size > 0 ? data[0] : 0;
  memset(block, 0, CRIO_SIZE_32KBLOCK);
  if (size > 1)
    memcpy(block, data + 1, size - 1 < CRIO_SIZE_32KBLOCK ? size - 1 : CRIO_SIZE_32KBLOCK);
  if (flag & 1) fix_checksums(block);
  return flag;
}
