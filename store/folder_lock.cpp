#include "store/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

int folder_lock_take_also(FolderLock* lock, const FolderLock* held, const char* folder,
                          FileError* error) {
  lock->fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock->fd < 0) {
    file_error_set(error, FileStep::open, errno);
    return 0;
  }
  // A second lock on the same folder would be refused as another program's.
  struct stat mine;
  struct stat theirs;
  if (fstat(lock->fd, &mine) == 0 && fstat(held->fd, &theirs) == 0 &&
      mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino) {
    folder_lock_release(lock);
    return 1;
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
