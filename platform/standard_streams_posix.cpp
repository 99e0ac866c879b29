#include "platform/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool descriptor_closed(int fd) {
  return fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

// Puts /dev/null, opened with `flags`, on the closed descriptor fd. The
// lower ones are open, so open() gives fd itself; dup2 is for safety.
int descriptor_fill(int fd, int flags) {
  int null_fd = open("/dev/null", flags | O_NOCTTY);
  if (null_fd < 0) return 0;
  if (null_fd == fd) return 1;
  int moved = dup2(null_fd, fd) == fd;
  close(null_fd);
  return moved;
}

}  // namespace

int standard_streams_open(StandardStreams* closed) {
  struct Stream {
    int fd;
    int flags;  // the direction the stream is not used in
    bool* closed;
  };
  StandardStreams found{false, false, false};
  const Stream streams[] = {
      {STDIN_FILENO, O_WRONLY, &found.input_closed},
      {STDOUT_FILENO, O_RDONLY, &found.output_closed},
      {STDERR_FILENO, O_RDONLY, &found.error_closed},
  };
  int ok = 1;
  // In order, so that each open() gets the lowest free number, the one
  // being filled.
  for (const Stream& stream : streams) {
    if (!descriptor_closed(stream.fd)) continue;
    *stream.closed = true;
    if (!descriptor_fill(stream.fd, stream.flags)) ok = 0;
  }
  if (closed) *closed = found;
  return ok;
}

int standard_streams_writable(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) != O_RDONLY ? 1 : 0;
}
