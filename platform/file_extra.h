// What the programs need of files beyond platform/file.h: a name by which a
// library opens the very file a descriptor is open on (the export's and the
// .xls reader's), and where a program's manual is (each --help).
#pragma once

#include <string>

// A name that opens the very file `fd` is open on, whatever happens to the
// names in its folder meanwhile, for a library that takes a name.
std::string file_name_of_open(int fd);

// Where the manual of `program` is, as its --help names it: on Windows the
// HTML manual FOLDER\PROGRAM.html in the folder of the running program, the
// package's (`folder` being manual, or manual\zh_CN for the Chinese one),
// as a full path in UTF-8; elsewhere the manual page, PROGRAM(1).
std::string file_manual_of(const char* program, const char* folder);
