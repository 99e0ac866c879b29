// Secrets: a password's bytes overwritten in memory once they are no longer
// needed, in a way the compiler may not leave out; a hash compared with the
// stored one in a time that does not tell where they differ.
#pragma once

#include <cstddef>

// Overwrites `size` bytes at `bytes` with zeros.
void secret_wipe(void* bytes, std::size_t size);

// 1 when the `size` bytes at a and b are the same, every byte looked at
// whatever the first difference: the time depends on `size` alone.
[[nodiscard]] inline int secret_equal(const void* a, const void* b, std::size_t size) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  unsigned char difference = 0;
  for (std::size_t i = 0; i < size; ++i) difference |= static_cast<unsigned char>(x[i] ^ y[i]);
  return difference == 0;
}
