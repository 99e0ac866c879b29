// The one way the store opens text.txt and bookcat.conf for reading: only
// when the name is a plain file. A folder, a FIFO, a device or a socket by
// such a name is reported, never read or waited on, and a link to nothing is
// told apart from a missing name.
#pragma once

#include "store/file_error.h"

enum class PlainFileMissing {
  fail,    // a missing name fails, step open code ENOENT
  create,  // a missing name is created empty (0644 less the umask)
};

// Opens `path` for reading. 1 with *fd open on a plain file (reads wait as
// usual); 0 with *fd -1 and *error set: step not_regular (code EISDIR for a
// folder, EINVAL for anything else), step dangling_link (code ENOENT) for a
// link that leads to nothing, or step open with the system's code.
[[nodiscard]] int plain_file_open(const char* path, PlainFileMissing missing, int* fd,
                                  FileError* error);
