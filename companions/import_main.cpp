// bookcat-import FILE: adds the books in a CSV file ("-": standard input) to
// the catalogue in the current folder.
#include <cstdio>

#include "companions/import.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: bookcat-import FILE   (FILE is - for standard input)\n", stderr);
    return 2;
  }
  // The catalogue of the run; its records are not released at exit.
  static BookList catalogue;
  return import_run(".", argv[1], &catalogue);
}
