// What the programs need of files beyond platform/file.h: a name by which a
// library opens the very file a descriptor is open on (the export's and the
// .xls reader's), where a program's manual is (each --help), and temporary
// streams for a library that writes through stdio without looking at what
// its writes return (the export's).
#pragma once

#include <cstdio>
#include <string>

// A name that opens the very file `fd` is open on, whatever happens to the
// names in its folder meanwhile, for a library that takes a name.
std::string file_name_of_open(int fd);

// Where the manual of `program` is, as its --help names it: on Windows the
// HTML manual FOLDER\PROGRAM.html in the folder of the running program, the
// package's (`folder` being manual, or manual\zh_CN for the Chinese one),
// as a full path in UTF-8; elsewhere the manual page, PROGRAM(1).
std::string file_manual_of(const char* program, const char* folder);

// A file of the program's own scratch bytes, open for reading and writing,
// which a library may open by file_name_of_open(fd): on Linux one with no
// name at all, in memory; on Windows a new file in the user's temporary
// folder, whose name is kept in `name` for file_scratch_close.
struct FileScratch {
  int fd;
  std::string name;  // "" when it has none
};
// 1 with scratch->fd open; 0 with errno set.
[[nodiscard]] int file_scratch_open(FileScratch* scratch);
// Closes it, and removes it where it has a name.
void file_scratch_close(FileScratch* scratch);

// A temporary stream, open for reading and writing, on a file in `folder`
// that has no name from the start (Linux's O_TMPFILE; where the file system
// has none, a name removed at once), so that nothing is left of it however
// the program ends. Each of its writes is checked: the first that fails,
// or a stream that cannot be made, is kept for file_streams_failure. Null
// with errno set when it cannot be made. (POSIX only: the Windows build
// makes none.)
std::FILE* file_stream_unnamed(const char* folder);

// errno of the first failure of those streams since file_streams_reset;
// 0 while there is none.
int file_streams_failure();
void file_streams_reset();
