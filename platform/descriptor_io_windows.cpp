#include "platform/descriptor_io.h"

#include <cerrno>
#include <cstdlib>
#include <io.h>

#include "platform/descriptor_io_system.h"
#include "platform/windows_system.h"

namespace {

// The C runtime counts in unsigned ints and answers in ints.
constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;

}  // namespace

long descriptor_write_some(int fd, const char* bytes, std::size_t size) {
  const unsigned int part = static_cast<unsigned int>(size < kMostAtOnce ? size : kMostAtOnce);
  _doserrno = 0;
  long written = _write(fd, bytes, part);
  // The C runtime says EINVAL for a system error it has no errno for, such
  // as a pipe whose reader has gone (ERROR_NO_DATA): the system's error
  // then gets the errno the layers above know, EPIPE for that one.
  if (written < 0 && errno == EINVAL && _doserrno != 0) errno = windows_errno_of(_doserrno);
  return written;
}

long descriptor_read(int fd, void* bytes, std::size_t room) {
  const unsigned int part = static_cast<unsigned int>(room < kMostAtOnce ? room : kMostAtOnce);
  return _read(fd, bytes, part);
}
