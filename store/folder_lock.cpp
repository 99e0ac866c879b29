#include "store/folder_lock.h"

#include <cerrno>

#include "platform/files.h"
#include "store/data_file.h"

namespace {

// Opens the folder into lock->fd. 1 on success; 0 with *error set.
int open_folder(FolderLock* lock, const char* folder, FileError* error) {
  if (folder_open(folder, &lock->fd)) return 1;
  file_error_set(error, FileStep::open, errno);
  return 0;
}

// Locks the open folder, without waiting; on failure the folder is closed.
int lock_folder(FolderLock* lock, FileError* error) {
  if (file_lock_try(lock->fd)) return 1;
  file_error_set(error, FileStep::lock, errno);
  folder_lock_release(lock);
  return 0;
}

// Takes the lock of a second folder as well, such as the one that a link
// named text.txt leads into; takes nothing (lock->fd -1) when it is the
// folder `held` covers already.
int folder_lock_take_also(FolderLock* lock, const FolderLock* held, const char* folder,
                          FileError* error) {
  if (!open_folder(lock, folder, error)) return 0;
  // A second lock on the same folder would be refused as another program's.
  FileInfo mine;
  FileInfo theirs;
  if (file_info_of(lock->fd, &mine) && file_info_of(held->fd, &theirs) &&
      mine.stamp.device == theirs.stamp.device && mine.stamp.inode == theirs.stamp.inode) {
    folder_lock_release(lock);
    return 1;
  }
  return lock_folder(lock, error);
}

}  // namespace

int folder_lock_take(FolderLock* lock, const char* folder, FileError* error) {
  if (!open_folder(lock, folder, error)) {
    error->step = FileStep::folder;
    return 0;
  }
  // A folder removed while a process works in it has no links left; no
  // file can be made in it.
  FileInfo info;
  if (file_info_of(lock->fd, &info) && info.links == 0) {
    file_error_set(error, FileStep::folder, ENOENT);
    folder_lock_release(lock);
    return 0;
  }
  return lock_folder(lock, error);
}

void folder_lock_release(FolderLock* lock) {
  if (lock->fd >= 0) (void)file_close(lock->fd);
  lock->fd = -1;
}

int catalogue_lock_take(CatalogueLock* lock, const char* folder, FileError* error) {
  lock->data.fd = -1;
  FilePlace place;
  if (folder_lock_take(&lock->folder, folder, error) && data_file_locate(folder, &place, error) &&
      folder_lock_take_also(&lock->data, &lock->folder, place.folder.c_str(), error))
    return 1;
  catalogue_lock_release(lock);
  return 0;
}

void catalogue_lock_release(CatalogueLock* lock) {
  folder_lock_release(&lock->data);
  folder_lock_release(&lock->folder);
}
