/*
 * Answers questions about a descriptor with fcntl, which moves no data, and fills a closed one
 * from /dev/null; the binary step is empty because POSIX passes bytes unchanged.
 */
#include "platform/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/standard_streams_system.h"

int standard_streams_system_closed(int fd) {
  return fcntl(fd, F_GETFD) == -1 && errno == EBADF ? 1 : 0;
}

// The lower ones are open, so open() gives fd itself; dup2 is for safety.
int standard_streams_system_fill(int fd, bool writing) {
  int null_fd = open("/dev/null", (writing ? O_WRONLY : O_RDONLY) | O_NOCTTY);
  if (null_fd < 0) return 0;
  if (null_fd == fd) return 1;
  int moved = dup2(null_fd, fd) == fd;
  close(null_fd);
  return moved;
}

void standard_streams_system_binary(int fd) {
  (void)fd;
}

int standard_streams_writable(int fd) {
  int flags = fcntl(fd, F_GETFL);
  // The access mode is a value under O_ACCMODE, not a flag to test alone; O_RDWR counts as
  // writable.
  return flags != -1 && (flags & O_ACCMODE) != O_RDONLY ? 1 : 0;
}
