// Why a file operation of the store failed: the step that failed first and
// the errno it gave. The console turns it into a message; the store never
// prints.
#pragma once

enum class FileStep {
  none,           // no failure
  lock,           // another copy of the program holds the folder
  folder,         // the folder worked in cannot be opened, or is gone (code ENOENT)
  open,           // opening or creating the file
  not_regular,    // the name is taken by a folder or another non-file
  dangling_link,  // the name is a link to nothing
  foreign_link,   // a link on the way, or the file it leads to, belongs to another user
  not_writable,   // the user may not write the file
  read,
  malformed,    // the content is not what the program writes
  changed,      // another program changed the file since it was loaded or saved
  memory,       // memory ran out while loading
  create_temp,  // creating the new file beside the old one
  write,
  sync,         // flushing the new file to the disk
  rename,       // putting the new file in place of the old one
  sync_folder,  // flushing the folder entry to the disk
};

struct FileError {
  FileStep step;
  int code;  // errno of the failing step, 0 if none
};

inline void file_error_set(FileError* error, FileStep step, int code) {
  error->step = step;
  error->code = code;
}
