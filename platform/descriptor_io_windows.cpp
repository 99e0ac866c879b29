#include "platform/descriptor_io.h"

#include <cerrno>
#include <io.h>

namespace {

// The C runtime counts in unsigned ints and answers in ints.
constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;

}  // namespace

int descriptor_write_all(int fd, const void* bytes, std::size_t size) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    const unsigned int part = static_cast<unsigned int>(size < kMostAtOnce ? size : kMostAtOnce);
    int n = _write(fd, next, part);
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
  const unsigned int part = static_cast<unsigned int>(room < kMostAtOnce ? room : kMostAtOnce);
  return _read(fd, bytes, part);
}
