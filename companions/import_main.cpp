// bookcat-import [--replace] [--dry-run] FILE: adds the books in a CSV file
// ("-": standard input) to the catalogue in the current folder, or puts them
// in its place.
#include <cstdio>
#include <getopt.h>
#include <string>

#include "companions/escaped_text.h"
#include "companions/import.h"

namespace {

constexpr const char* kUsage =
    "usage: bookcat-import [--replace] [--dry-run] FILE   (FILE is - for standard input)\n";

constexpr const char* kHelp =
    "Usage: bookcat-import [--replace] [--dry-run] FILE\n"
    "Adds the books of the CSV file FILE (- for standard input) to the catalogue\n"
    "text.txt of the current folder. Every row is checked first; then the\n"
    "catalogue's password is asked and the books are saved at once, or none.\n"
    "\n"
    "      --replace  make the file's books the whole catalogue, keeping the old\n"
    "                 text.txt beside it under a new dated name\n"
    "      --dry-run  check everything and say what would change; ask no password\n"
    "                 and change nothing\n"
    "      --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "See bookcat-import(1).\n";

enum Option { kReplaceOption = 1, kDryRunOption, kHelpOption, kVersionOption };

const option kOptions[] = {
    {"replace", no_argument, nullptr, kReplaceOption},
    {"dry-run", no_argument, nullptr, kDryRunOption},
    {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

// The command line not understood: why, then the usage. Exit status 2.
int refuse(const std::string& why) {
  std::fprintf(stderr, "bookcat-import: %s\n%s", why.c_str(), kUsage);
  return 2;
}

std::string shown(const char* argument) {
  return text_escaped(argument, EscapeAs::locale);
}

}  // namespace

int main(int argc, char** argv) {
  opterr = 0;
  ImportOptions options{};
  int chosen;
  while ((chosen = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
    switch (chosen) {
      case kReplaceOption:
        options.replace = true;
        break;
      case kDryRunOption:
        options.dry_run = true;
        break;
      case kHelpOption:
        std::fputs(kHelp, stdout);
        return 0;
      case kVersionOption:
        std::printf("bookcat-import (bookcat) %s\n", BOOKCAT_VERSION);
        return 0;
      default:
        return refuse("unknown option " + (optopt > ' ' && optopt < 0x7F
                                               ? std::string("-") + static_cast<char>(optopt)
                                               : shown(argv[optind - 1])));
    }
  }
  if (optind == argc) return refuse("no CSV file named");
  if (optind + 1 < argc) return refuse("one CSV file at a time, not " + shown(argv[optind + 1]) +
                                       " as well");
  if (argv[optind][0] == '\0') return refuse("the CSV file's name is empty");
  // The catalogue of the run; its records are not released at exit.
  static BookList catalogue;
  return import_run(".", argv[optind], options, &catalogue);
}
