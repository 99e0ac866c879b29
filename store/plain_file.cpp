#include "store/plain_file.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

int plain_file_check(int fd, FileError* error) {
  struct stat info;
  if (fstat(fd, &info) != 0)
    file_error_set(error, FileStep::open, errno);
  else if (!S_ISREG(info.st_mode))
    file_error_set(error, FileStep::not_regular, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  else
    return 1;
  close(fd);
  return 0;
}
