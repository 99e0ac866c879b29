#include "platform/file_lock.h"

#include <cerrno>
#include <windows.h>

#include "platform/windows_system.h"

namespace {

// The whole file, as far as any file can reach: the lock is on the handle,
// so a second handle, even the same program's, is refused as flock refuses
// a second open file. It ends when the handle closes, however the program
// ends.
int lock(int fd, DWORD flags) {
  HANDLE handle = windows_handle_of(fd);
  if (!handle) return 0;
  OVERLAPPED from{};
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, MAXDWORD, MAXDWORD, &from)) return 1;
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
