// What the companions and the spreadsheet layer need of open files beyond
// platform/file.h: a terminal opened for reading and writing, a second
// descriptor of an open file, a name by which a library opens the very file
// a descriptor is open on, and a descriptor silenced for a while. Every
// function that can fail returns 1 on success and 0 with errno set.
#pragma once

#include <string>

// The descriptors every program starts with.
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// Opens an existing name for reading and writing (such as the program's
// terminal), never becoming the program's terminal. Closed with file_close.
[[nodiscard]] int file_open_read_write(const char* path, int* fd);

// A second descriptor of the file `fd` is open on, sharing its position, for
// a library that closes the descriptor it is given. Closed with file_close.
[[nodiscard]] int file_duplicate(int fd, int* copy);

// A name that opens the very file `fd` is open on, whatever happens to the
// names in its folder meanwhile, for a library that takes a name.
std::string file_name_of_open(int fd);

// Sends what is written to `fd` nowhere until file_silence_end, such as a
// library's own messages on standard error. 1 with *kept holding the
// descriptor to put back; 0 with nothing changed.
[[nodiscard]] int file_silence_begin(int fd, int* kept);

// Puts `kept` back as `fd` and closes it.
void file_silence_end(int fd, int kept);
