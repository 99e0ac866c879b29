/*
 * flock ties the lock to the open file description, which file_duplicate's copies share.
 */
#include "platform/file_lock.h"

#include <cerrno>
#include <sys/file.h>

int file_lock_wait(int fd) {
  for (;;) {
    if (flock(fd, LOCK_EX) == 0) return 1;
    if (errno != EINTR) return 0;
  }
}

int file_lock_try(int fd) {
  return flock(fd, LOCK_EX | LOCK_NB) == 0;
}
