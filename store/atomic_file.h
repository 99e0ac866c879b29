// Replacing a file whole, so that a crash, a full disk or a killed process
// leaves either the old file or the new one, never a mix. The new content is
// written to a temporary file beside the target, flushed, and renamed over it.
#pragma once

#include <cstddef>
#include <string>

#include "store/file_error.h"
#include "store/file_place.h"

struct AtomicFile {
  int fd;  // the temporary file, -1 when none is open
  std::string folder;
  std::string temp_path;    // folder/.NAME.tmp-XXXXXX
  std::string target_path;  // folder/NAME
};

// The place of `path` as file_place_locate (store/file_place.h) finds it,
// for the callers that replace through atomic_file_open under this name.
[[nodiscard]] inline int atomic_file_locate(const char* path, FilePlace* place, FileError* error) {
  return file_place_locate(path, place, error);
}

// The permission bits the new file for `target` gets: those of the file it
// replaces, or for a first file the usual ones for the user's umask.
int atomic_file_mode_for(const char* target);

// Replacing a file takes only its folder's permission, so a file its user
// may not write would be replaced all the same: 1 when the user may write
// `target`, or there is none; 0 with step not_writable (code EACCES or
// EPERM) when not. Root may write any.
[[nodiscard]] int atomic_file_writable(const char* target, FileError* error);

// Creates the temporary file for folder/name with the given permission bits
// (as 0644), exclusively and without following links, and locks it while it
// is open, so that another process's atomic_file_remove_leftovers leaves it
// alone. 1 on success; 0 with *error set otherwise.
[[nodiscard]] int atomic_file_open(AtomicFile* file, const char* folder, const char* name, int mode,
                                   FileError* error);

// Writes all bytes. 1 on success; 0 with *error set (the file stays open,
// call atomic_file_abandon).
[[nodiscard]] int atomic_file_write(AtomicFile* file, const void* data, std::size_t size,
                                    FileError* error);

// Flushes the new file, renames it over the target and flushes the folder.
// 1 on success. On failure before the rename the old file stays whole and the
// temporary file is removed; 0 with *error set either way.
[[nodiscard]] int atomic_file_commit(AtomicFile* file, FileError* error);

// Closes and removes the temporary file, keeping errno as it was.
void atomic_file_abandon(AtomicFile* file);

// Removes temporary files for folder/name left by a process that was killed
// while saving: the names atomic_file_open gives, and no other, unless a
// live process still holds the file open (and locked).
void atomic_file_remove_leftovers(const char* folder, const char* name);

// From now on, a signal that ends the process removes the temporary file
// open at that moment, if any, before it ends the process as it would have
// (platform/files.h). For programs whose temporary file no later
// run of theirs would remove. Call once, early.
void atomic_file_remove_at_signal();

// Writes the whole of data as folder/name through the steps above.
[[nodiscard]] int atomic_file_replace(const char* folder, const char* name, int mode,
                                      const void* data, std::size_t size, FileError* error);
