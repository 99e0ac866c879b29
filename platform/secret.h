// Wiping secrets: a password's bytes overwritten in memory once they are no
// longer needed, in a way the compiler may not leave out.
#pragma once

#include <cstddef>

// Overwrites `size` bytes at `bytes` with zeros.
void secret_wipe(void* bytes, std::size_t size);
