#include "platform/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winternl.h>

#include "platform/standard_streams_system.h"
#include "platform/windows_system.h"

int standard_streams_system_closed(int fd) {
  return windows_handle_of(fd) == nullptr ? 1 : 0;
}

int standard_streams_system_fill(int fd, bool writing) {
  int null_fd = _open("NUL", (writing ? _O_WRONLY : _O_RDONLY) | _O_BINARY | _O_NOINHERIT);
  if (null_fd < 0) return 0;
  if (null_fd == fd) return 1;
  int moved = _dup2(null_fd, fd) == 0;
  _close(null_fd);
  return moved;
}

// The C runtime starts them in text mode, which would make a line end two
// bytes and stop a read at the byte 0x1A; every descriptor here is binary,
// and the console's side writes its own line ends.
void standard_streams_system_binary(int fd) {
  (void)_setmode(fd, _O_BINARY);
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
