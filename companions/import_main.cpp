// bookcat-import FILE: adds the books in a CSV file ("-": standard input) to
// the catalogue in the current folder.
#include <cstdio>

#include "companions/import.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  if (!standard_streams_open(nullptr)) return 1;
  if (argc != 2) {
    std::fputs("usage: bookcat-import FILE   (FILE is - for standard input)\n", stderr);
    return 2;
  }
  // The catalogue of the run; its records are not released at exit.
  static BookList catalogue;
  return import_run(".", argv[1], &catalogue);
}
