/*
 * Opens, flushes and lists folders; folder_sync borrows a descriptor from folder_open, and closing
 * does not hide an earlier errno.
 */
#include "platform/folder.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

int folder_open(const char* path, int* fd) {
  *fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return *fd >= 0;
}

const char* folder_lock_file_name() {
  return "";
}

int folder_sync(const char* path) {
  int fd;
  if (!folder_open(path, &fd)) return 0;
  int ok = fsync(fd) == 0;
  int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

int folder_list(const char* path, std::vector<std::string>* names) {
  names->clear();
  DIR* folder = opendir(path);
  if (!folder) return 0;
  for (;;) {
    // readdir gives null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = readdir(folder);
    if (!entry) break;
    std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  int code = errno;
  closedir(folder);
  errno = code;
  // After a failure `names` still holds the entries read so far.
  return code == 0;
}
