// Whole files read into memory, for the tests, the benchmarks and the fuzz
// targets; the program itself reads text.txt through the store.
#pragma once

#include <cerrno>
#include <string>

#include "platform/files.h"

// Reads the whole file at `path` into *bytes. 1 on success, 0 with errno set.
inline int whole_file_read(const std::string& path, std::string* bytes) {
  bytes->clear();
  int fd;
  if (!file_open_read(path.c_str(), &fd)) return 0;
  char chunk[1 << 16];
  for (;;) {
    long n = descriptor_read(fd, chunk, sizeof chunk);
    if (n < 0) {
      int saved = errno;
      (void)file_close(fd);
      errno = saved;
      return 0;
    }
    if (n == 0) break;
    bytes->append(chunk, static_cast<std::size_t>(n));
  }
  (void)file_close(fd);
  return 1;
}
