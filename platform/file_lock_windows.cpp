#include "platform/file_lock.h"

#include <cerrno>
#include <windows.h>

#include "platform/windows_system.h"

namespace {

// Windows' locks are of byte ranges and kept by the system: no other handle
// may read or write a locked byte. The lock is on one byte far past the end
// of any file, which no one reads or writes, so that it keeps out only
// another lock, as flock does, and a library may still write the file by
// its name (the export's workbook). It is the handle's: a second handle,
// even the same program's, is refused as flock refuses a second open file;
// and it ends when the handle closes, however the program ends.
constexpr DWORD kLockOffsetHigh = 0x7fffffff;

int lock(int fd, DWORD flags) {
  HANDLE handle = windows_handle_of(fd);
  if (!handle) return 0;
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &at)) return 1;
  DWORD code = GetLastError();
  errno = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? EWOULDBLOCK
                                                                   : windows_errno_of(code);
  return 0;
}

}  // namespace

int file_lock_wait(int fd) {
  return lock(fd, 0);
}

int file_lock_try(int fd) {
  return lock(fd, LOCKFILE_FAIL_IMMEDIATELY);
}
