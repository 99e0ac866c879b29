#include "platform/descriptor_io.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

int descriptor_write_all(int fd, const void* bytes, std::size_t size) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t n = write(fd, next, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) return 0;
      continue;
    }
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return 0;
    }
    next += n;
    size -= static_cast<std::size_t>(n);
  }
  return 1;
}

long descriptor_read(int fd, void* bytes, std::size_t room) {
  for (;;) {
    ssize_t n = read(fd, bytes, room);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}
