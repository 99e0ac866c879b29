/*
 * Raw reads and writes are repeated after a signal; only the write also waits out EAGAIN, while
 * the read returns it as -1.
 */
#include "platform/descriptor_io.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "platform/descriptor_io_system.h"

long descriptor_write_some(int fd, const char* bytes, std::size_t size) {
  for (;;) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      // A poll cut short by a signal just leads back to another write.
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) return -1;
      continue;
    }
    return static_cast<long>(n);
  }
}

long descriptor_read(int fd, void* bytes, std::size_t room) {
  for (;;) {
    ssize_t n = read(fd, bytes, room);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}
