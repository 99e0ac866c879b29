// What the companions need of files beyond platform/file.h: an existing
// name opened for reading and writing (such as the program's terminal), and
// a name by which a library opens the very file a descriptor is open on.
// Every function that can fail returns 1 on success and 0 with errno set.
#pragma once

#include <string>

// Opens an existing name for reading and writing, never becoming the
// program's terminal. Closed with file_close.
[[nodiscard]] int file_open_read_write(const char* path, int* fd);

// A name that opens the very file `fd` is open on, whatever happens to the
// names in its folder meanwhile, for a library that takes a name.
std::string file_name_of_open(int fd);
