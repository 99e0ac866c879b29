#include "store/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int folder_lock_take(FolderLock* lock, const char* folder, FileError* error) {
  lock->fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock->fd < 0) {
    file_error_set(error, FileStep::open, errno);
    return 0;
  }
  if (flock(lock->fd, LOCK_EX | LOCK_NB) != 0) {
    file_error_set(error, FileStep::lock, errno);
    folder_lock_release(lock);
    return 0;
  }
  return 1;
}

void folder_lock_release(FolderLock* lock) {
  if (lock->fd >= 0) close(lock->fd);
  lock->fd = -1;
}
