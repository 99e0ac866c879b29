#include "platform/file_extra.h"

#include <fcntl.h>

int file_open_read_write(const char* path, int* fd) {
  *fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  return *fd >= 0;
}

std::string file_name_of_open(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}
