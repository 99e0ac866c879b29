/*
 * Repeats partial writes until the buffer is empty or one fails.
 */
#include "platform/descriptor_io.h"

#include <cerrno>

#include "platform/descriptor_io_system.h"

int descriptor_write_all(int fd, const void* bytes, std::size_t size) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    long n = descriptor_write_some(fd, next, size);
    // Taking 0 as progress could loop forever, so it fails too.
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return 0;
    }
    next += n;
    size -= static_cast<std::size_t>(n);
  }
  return 1;
}
