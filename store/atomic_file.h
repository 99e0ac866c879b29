// Replacing a file whole, so that a crash, a full disk or a killed process
// leaves either the old file or the new one, never a mix. The new content is
// written to a temporary file beside the target, flushed, and renamed over it.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

#include "store/file_error.h"

struct AtomicFile {
  int fd;  // the temporary file, -1 when none is open
  std::string folder;
  std::string temp_path;    // folder/.NAME.tmp-XXXXXX
  std::string target_path;  // folder/NAME
};

// Where replacing a path really writes: the path itself, or the file that a
// link of that name leads to, through any chain of links. The replace
// happens in that file's own folder, and the links stay.
struct FilePlace {
  std::string folder;  // the folder that holds the file
  std::string name;    // the file's name there
};

std::string file_place_path(const FilePlace& place);

// Finds the place of `path` without touching anything. 1 on success, also
// when nothing has the name yet. 0 with *error set: step foreign_link (code
// EPERM) when a link on the way, or the file it leads to, belongs to a user
// other than the one running the program, so that a link planted in a shared
// folder cannot make the program overwrite someone else's file; step
// dangling_link when a link leads to nothing; step open when a link cannot
// be read.
[[nodiscard]] int atomic_file_locate(const char* path, FilePlace* place, FileError* error);

// Creates the temporary file for folder/name with the given mode, exclusively
// and without following links, and locks it (flock) while it is open, so that
// another process's atomic_file_remove_leftovers leaves it alone. 1 on
// success; 0 with *error set otherwise.
[[nodiscard]] int atomic_file_open(AtomicFile* file, const char* folder, const char* name,
                                   mode_t mode, FileError* error);

// Writes all bytes. 1 on success; 0 with *error set (the file stays open,
// call atomic_file_abandon).
[[nodiscard]] int atomic_file_write(AtomicFile* file, const void* data, std::size_t size,
                                    FileError* error);

// Flushes the new file, renames it over the target and flushes the folder.
// 1 on success. On failure before the rename the old file stays whole and the
// temporary file is removed; 0 with *error set either way.
[[nodiscard]] int atomic_file_commit(AtomicFile* file, FileError* error);

// Flushes a folder's entries (a rename, a new link) to the disk. 1 on
// success; 0 with errno set.
[[nodiscard]] int atomic_file_sync_folder(const std::string& folder);

// Closes and removes the temporary file, keeping errno as it was.
void atomic_file_abandon(AtomicFile* file);

// Removes temporary files for folder/name left by a process that was killed
// while saving: the names atomic_file_open gives, and no other, unless a
// live process still holds the file open (and locked).
void atomic_file_remove_leftovers(const char* folder, const char* name);

// From now on, a signal that ends the process removes the temporary file
// open at that moment, if any, before it ends the process as it would have
// (through the action it had before, such as a sanitizer's). Covers every
// signal that can be caught and whose default action ends the process,
// except those ignored when this is called. For programs whose temporary
// file no later run of theirs would remove. Call once, early. The path of the
// temporary file open, and the actions the signals had before, are then
// global state, because a signal handler can reach nothing else.
void atomic_file_remove_at_signal();

// Writes the whole of data as folder/name through the steps above.
[[nodiscard]] int atomic_file_replace(const char* folder, const char* name, mode_t mode,
                                      const void* data, std::size_t size, FileError* error);
