#include "platform/descriptor_io.h"

#include <cerrno>
#include <io.h>

#include "platform/descriptor_io_system.h"

namespace {

// The C runtime counts in unsigned ints and answers in ints.
constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;

}  // namespace

long descriptor_write_some(int fd, const char* bytes, std::size_t size) {
  const unsigned int part = static_cast<unsigned int>(size < kMostAtOnce ? size : kMostAtOnce);
  return _write(fd, bytes, part);
}

long descriptor_read(int fd, void* bytes, std::size_t room) {
  const unsigned int part = static_cast<unsigned int>(room < kMostAtOnce ? room : kMostAtOnce);
  return _read(fd, bytes, part);
}
