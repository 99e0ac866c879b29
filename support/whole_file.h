// Whole files read into memory, for the tests, the benchmarks and the fuzz
// targets; the program itself reads text.txt through the store.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// Reads the whole file at `path` into *bytes. 1 on success, 0 with errno set.
inline int whole_file_read(const std::string& path, std::string* bytes) {
  bytes->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char chunk[1 << 16];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      close(fd);
      errno = saved;
      return 0;
    }
    if (n == 0) break;
    bytes->append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return 1;
}
