// One program at a time per folder: the console and the companion programs
// take the folder's exclusive lock before they touch text.txt or
// bookcat.conf, so that one never overwrites what another has just saved.
#pragma once

#include "store/file_error.h"

struct FolderLock {
  int fd;  // the folder, open while the lock is held; -1 otherwise
};

// Takes the lock of `folder`, without waiting. 1 on success; 0 with *error
// set: step lock, code EWOULDBLOCK, when another program holds it; step
// folder when the folder cannot be opened (its errno), or has been removed
// though it can still be opened, as a working folder can (code ENOENT).
[[nodiscard]] int folder_lock_take(FolderLock* lock, const char* folder, FileError* error);

// Gives the lock back. The lock also ends with the process.
void folder_lock_release(FolderLock* lock);

// The locks that keep one catalogue to one program: the folder's, and the
// lock of the folder that a link named text.txt leads into, when that is
// another one.
struct CatalogueLock {
  FolderLock folder;
  FolderLock data;  // fd -1 when text.txt is in `folder` itself
};

// Takes both, without waiting. 1 on success; 0 with *error set as for
// folder_lock_take or data_file_locate (store/data_file.h), holding neither.
[[nodiscard]] int catalogue_lock_take(CatalogueLock* lock, const char* folder, FileError* error);

void catalogue_lock_release(CatalogueLock* lock);
