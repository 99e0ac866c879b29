// What platform/descriptor_io.cpp asks of the system: one write, as much of
// a buffer as the system takes at once. Only descriptor_io.cpp and the
// system's halves include it.
#pragma once

#include <cstddef>

// Writes up to `size` bytes of `bytes` (at least 1) to `fd` with one write
// that succeeds, retried when a signal interrupts it and waiting while a
// descriptor that does not block is full. The count written, 0 when the
// system wrote nothing and gave no reason, -1 with errno set when the write
// (or the wait) fails.
[[nodiscard]] long descriptor_write_some(int fd, const char* bytes, std::size_t size);
