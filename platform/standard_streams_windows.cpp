#include "platform/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winternl.h>

#include "platform/windows_system.h"

namespace {

bool descriptor_closed(int fd) {
  return windows_handle_of(fd) == nullptr;
}

// Puts NUL, opened with `flags`, on the closed descriptor fd.
int descriptor_fill(int fd, int flags) {
  int null_fd = _open("NUL", flags | _O_BINARY | _O_NOINHERIT);
  if (null_fd < 0) return 0;
  if (null_fd == fd) return 1;
  int moved = _dup2(null_fd, fd) == 0;
  _close(null_fd);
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
      {kStandardInput, _O_WRONLY, &found.input_closed},
      {kStandardOutput, _O_RDONLY, &found.output_closed},
      {kStandardError, _O_RDONLY, &found.error_closed},
  };
  int ok = 1;
  for (const Stream& stream : streams) {
    if (descriptor_closed(stream.fd)) {
      *stream.closed = true;
      if (!descriptor_fill(stream.fd, stream.flags)) ok = 0;
    }
    // The C runtime starts them in text mode, which would make a line end
    // two bytes and stop a read at the byte 0x1A; every descriptor here is
    // binary, and the console's side writes its own line ends.
    (void)_setmode(stream.fd, _O_BINARY);
  }
  if (closed) *closed = found;
  return ok;
}

int standard_streams_writable(int fd) {
  HANDLE handle = windows_handle_of(fd);
  if (!handle) return 0;
  // The access the handle was opened with; when the system does not say,
  // a write will.
  PUBLIC_OBJECT_BASIC_INFORMATION basic;
  ULONG length = 0;
  if (NtQueryObject(handle, ObjectBasicInformation, &basic, sizeof basic, &length) != 0) return 1;
  const ACCESS_MASK writing = FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL;
  return (basic.GrantedAccess & writing) != 0 ? 1 : 0;
}
