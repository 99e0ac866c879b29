// Reading and writing an open descriptor, for every layer above: the one
// loop that writes a whole buffer, and the one read that is retried when a
// signal interrupts it.
#pragma once

#include <cstddef>

// Writes all `size` bytes of `bytes` to `fd`, retried when a signal
// interrupts the write and waiting while a descriptor that does not block is
// full. 1 when every byte is written (at once when `size` is 0); 0 with
// errno set when a write fails, EIO when the system wrote nothing and gave
// no reason.
[[nodiscard]] int descriptor_write_all(int fd, const void* bytes, std::size_t size);

// Reads up to `room` bytes from `fd` into `bytes`, retried when a signal
// interrupts the read. The count read, 0 at the end of the input, -1 with
// errno set when the read fails.
[[nodiscard]] long descriptor_read(int fd, void* bytes, std::size_t room);
