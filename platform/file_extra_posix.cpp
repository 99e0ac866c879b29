#include "platform/file_extra.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

static_assert(kStandardInput == STDIN_FILENO && kStandardOutput == STDOUT_FILENO &&
              kStandardError == STDERR_FILENO);

int file_open_read_write(const char* path, int* fd) {
  *fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  return *fd >= 0;
}

int file_duplicate(int fd, int* copy) {
  *copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return *copy >= 0;
}

std::string file_name_of_open(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

int file_silence_begin(int fd, int* kept) {
  *kept = dup(fd);
  if (*kept < 0) return 0;
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, fd) < 0) {
    const int saved = errno;
    if (null >= 0) close(null);
    close(*kept);
    *kept = -1;
    errno = saved;
    return 0;
  }
  close(null);
  return 1;
}

void file_silence_end(int fd, int kept) {
  dup2(kept, fd);
  close(kept);
}
