// Folders: opened for their lock and identity, flushed after a name in them
// changed, listed. Every function that can fail returns 1 on success and 0
// with errno set.
#pragma once

#include <string>
#include <vector>

// Opens the folder itself, for a lock (platform/file_lock.h) and for what it
// is (file_info_of in platform/file.h): two descriptors of the same folder
// give the same device and inode. 0 with ENOTDIR when `path` is no folder.
// Closed with file_close.
[[nodiscard]] int folder_open(const char* path, int* fd);

// The file of its own that folder_open makes in a folder and leaves there,
// where a folder cannot be opened as itself (Windows: ".bookcat.lock",
// hidden); "" where it can. Not one of the user's files.
const char* folder_lock_file_name();

// Flushes the folder's entries (a rename, a new name, a name removed) to the
// disk, so that a power cut cannot bring back the old ones.
[[nodiscard]] int folder_sync(const char* path);

// The names in the folder, "." and ".." left out, in the system's order.
[[nodiscard]] int folder_list(const char* path, std::vector<std::string>* names);
