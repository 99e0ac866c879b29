// What the export needs of files beyond platform/file.h: a name by which a
// library opens the very file a descriptor is open on.
#pragma once

#include <string>

// A name that opens the very file `fd` is open on, whatever happens to the
// names in its folder meanwhile, for a library that takes a name.
std::string file_name_of_open(int fd);
