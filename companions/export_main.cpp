// bookcat-export [-o FILE] [--bom]: the catalogue in the current folder as CSV.
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>

#include "companions/escaped_text.h"
#include "companions/export.h"
#include "platform/standard_streams.h"

namespace {

constexpr const char* kUsage = "usage: bookcat-export [-o FILE] [--bom]\n";

constexpr const char* kHelp =
    "Usage: bookcat-export [-o FILE] [--bom]\n"
    "Writes the catalogue text.txt of the current folder as CSV in UTF-8, one row\n"
    "per book under a header of the column names, to standard output or to FILE.\n"
    "It only reads text.txt, and may run while bookcat works in the folder.\n"
    "\n"
    "  -o, --output FILE  write the CSV to FILE, replaced whole once it is complete\n"
    "                     (- is standard output)\n"
    "      --bom          begin with a UTF-8 byte order mark, as Excel needs\n"
    "      --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "See bookcat-export(1).\n";

enum Option { kBomOption = 1, kHelpOption, kVersionOption };

const option kOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"bom", no_argument, nullptr, kBomOption},
    {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

// The command line not understood: why, then the usage. Exit status 2.
int refuse(const std::string& why) {
  std::fprintf(stderr, "bookcat-export: %s\n%s", why.c_str(), kUsage);
  return 2;
}

std::string shown(const char* argument) {
  return text_escaped(argument, EscapeAs::locale);
}

}  // namespace

int main(int argc, char** argv) {
  if (!standard_streams_open(nullptr)) return 1;
  ExportOptions options{nullptr, false};
  bool output_given = false;
  opterr = 0;
  int chosen;
  while ((chosen = getopt_long(argc, argv, ":o:", kOptions, nullptr)) != -1) {
    switch (chosen) {
      case 'o':
        if (output_given) return refuse("-o given twice; give one output file");
        if (*optarg == '\0') return refuse("-o names no file (an empty name)");
        output_given = true;
        options.output = std::strcmp(optarg, "-") == 0 ? nullptr : optarg;
        break;
      case kBomOption:
        options.byte_order_mark = true;
        break;
      case kHelpOption:
        std::fputs(kHelp, stdout);
        return 0;
      case kVersionOption:
        std::printf("bookcat-export (bookcat) %s\n", BOOKCAT_VERSION);
        return 0;
      case ':':
        return refuse(shown(argv[optind - 1]) + " needs a file name");
      default:
        return refuse("unknown option " + (optopt > ' ' && optopt < 0x7F
                                               ? std::string("-") + static_cast<char>(optopt)
                                               : shown(argv[optind - 1])));
    }
  }
  if (optind < argc) return refuse("unexpected argument " + shown(argv[optind]));
  return export_run(".", options);
}
