// The store reads text.txt and bookcat.conf only when they are plain files:
// a folder, a FIFO, a device or a socket by such a name is reported, never
// read or waited on.
#pragma once

#include "store/file_error.h"

// Checks that the open descriptor is a plain file. 1 when it is; otherwise
// closes it and returns 0 with *error set: step not_regular (code EISDIR for
// a folder, EINVAL for anything else), or step open when it cannot be told.
[[nodiscard]] int plain_file_check(int fd, FileError* error);
