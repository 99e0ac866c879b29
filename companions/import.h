// bookcat-import: the books of a CSV file added to the catalogue in a folder.
// Every row is checked before anything changes; then the password is asked,
// the books go in by the store's insert rule and text.txt is saved once,
// whole. The folder's lock is held throughout, so the console and the import
// never run in one folder at once. Errors go to standard error, the count
// of books added (changed and removed, for a replace) to standard output.
#pragma once

#include "store/book_list.h"

// What the command line chose: the file, how to read it, and how its books
// are taken: added (the default), or put in the place of the whole
// catalogue; and whether anything is done at all, or only checked and
// counted.
struct ImportOptions {
  const char* csv_path;    // "-" for standard input, the password then read from /dev/tty
  const char* encoding;    // the file's encoding, an iconv name; nullptr to tell it from the header
  char separator;          // between fields; 0 to tell it from the header
  bool replace;            // --replace: the file's books become the whole catalogue
  bool dry_run;            // --dry-run: every check, no password, nothing changed
  bool list_all;           // --all: a dry run lists every change, not a screenful
  const char* sheet_name;  // --sheet NAME: a workbook's sheet; nullptr for the first with a header
  // --restore BACKUP: the backup put back as the whole catalogue, as it is,
  // the text.txt it replaces kept as a new backup; csv_path is then unused.
  const char* restore;
};

// Imports the file into folder's catalogue, loaded into *catalogue. Returns
// the exit status: 0 when the books were added (or the file holds none), or
// would be in a dry run; 1 when nothing was imported. The records stay in
// *catalogue for the caller: those it was loaded with, and those linked
// into it, unless the import wrote them straight to the new text.txt.
int import_run(const char* folder, const ImportOptions& options, BookList* catalogue);
