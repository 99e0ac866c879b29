// bookcat-import [--replace] [--dry-run] FILE: adds the books in a CSV file
// ("-": standard input) to the catalogue in the current folder, or puts them
// in its place.
#include <cstdio>
#include <getopt.h>

#include "companions/import.h"

int main(int argc, char** argv) {
  const option long_options[] = {{"replace", no_argument, nullptr, 'r'},
                                 {"dry-run", no_argument, nullptr, 'n'},
                                 {nullptr, 0, nullptr, 0}};
  ImportOptions options{};
  int choice;
  bool understood = true;
  while ((choice = getopt_long(argc, argv, "", long_options, nullptr)) != -1) {
    if (choice == 'r')
      options.replace = true;
    else if (choice == 'n')
      options.dry_run = true;
    else
      understood = false;
  }
  if (!understood || argc - optind != 1) {
    std::fputs("usage: bookcat-import [--replace] [--dry-run] FILE   (FILE is - for standard "
               "input)\n",
               stderr);
    return 2;
  }
  // The catalogue of the run; its records are not released at exit.
  static BookList catalogue;
  return import_run(".", argv[optind], options, &catalogue);
}
