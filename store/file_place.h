// Where replacing a path really writes: the path itself, or the file that a
// link of that name leads to, through any chain of links, so that a replace
// happens in that file's own folder and the links stay. Links are followed
// only when they, and what they lead to, are the user's own.
#pragma once

#include <string>

#include "store/file_error.h"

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
[[nodiscard]] int file_place_locate(const char* path, FilePlace* place, FileError* error);
