// bookcat-import [--encoding NAME] [--separator C] FILE: adds the books in a
// CSV file ("-": standard input) to the catalogue in the current folder.
#include <cstdio>
#include <cstring>

#include "companions/import.h"

namespace {

// The separator an argument names: one byte of printable ASCII other than
// the quote, or a tab (also written "tab"); 0 for anything else.
char separator_named(const char* text) {
  if (std::strcmp(text, "tab") == 0) return '\t';
  if (std::strlen(text) != 1) return 0;
  char c = text[0];
  return c == '\t' || (c >= ' ' && c <= '~' && c != '"') ? c : 0;
}

}  // namespace

int main(int argc, char** argv) {
  ImportOptions options{nullptr, nullptr, 0};
  bool understood = true;
  for (int i = 1; i < argc && understood; ++i) {
    if (std::strcmp(argv[i], "--encoding") == 0 && i + 1 < argc && argv[i + 1][0] != '\0')
      options.encoding = argv[++i];
    else if (std::strcmp(argv[i], "--separator") == 0 && i + 1 < argc)
      understood = (options.separator = separator_named(argv[++i])) != 0;
    else if (!options.csv_path && (argv[i][0] != '-' || std::strcmp(argv[i], "-") == 0))
      options.csv_path = argv[i];
    else
      understood = false;
  }
  if (!understood || !options.csv_path) {
    std::fputs("usage: bookcat-import [--encoding NAME] [--separator C] FILE   (FILE is - for "
               "standard input)\n",
               stderr);
    return 2;
  }
  // The catalogue of the run; its records are not released at exit.
  static BookList catalogue;
  return import_run(".", options, &catalogue);
}
