// bookcat-export [-o FILE] [--bom] [--format csv|xlsx]: the catalogue in the
// current folder as CSV, or as an .xlsx workbook when FILE ends in .xlsx or
// the format says so.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "companions/export.h"

namespace {

const char kUsage[] = "usage: bookcat-export [-o FILE] [--bom] [--format csv|xlsx]\n";

// The format a name's extension asks for: .xlsx in any case, else CSV.
ExportFormat format_of_name(const char* name) {
  std::size_t length = std::strlen(name);
  return length > 5 && strcasecmp(name + length - 5, ".xlsx") == 0 ? ExportFormat::xlsx
                                                                   : ExportFormat::csv;
}

}  // namespace

int main(int argc, char** argv) {
  ExportOptions options{nullptr, false, ExportFormat::csv};
  const char* format = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--bom") == 0) {
      options.byte_order_mark = true;
    } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      options.output = std::strcmp(argv[++i], "-") == 0 ? nullptr : argv[i];
    } else if (std::strcmp(argv[i], "--format") == 0 && i + 1 < argc) {
      format = argv[++i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // The output format: --format, else the -o name's extension; standard
  // output is CSV.
  if (format && std::strcmp(format, "xlsx") == 0)
    options.format = ExportFormat::xlsx;
  else if (format && std::strcmp(format, "csv") != 0) {
    std::fprintf(stderr, "bookcat-export: unknown format %s (csv or xlsx)\n%s", format, kUsage);
    return 2;
  } else if (!format && options.output)
    options.format = format_of_name(options.output);
  if (options.format == ExportFormat::xlsx && !options.output) {
    std::fputs("bookcat-export: an .xlsx workbook needs -o FILE; standard output is CSV\n", stderr);
    return 2;
  }
  if (options.format == ExportFormat::xlsx && options.byte_order_mark) {
    std::fputs("bookcat-export: --bom is for CSV; a workbook has none\n", stderr);
    return 2;
  }
  return export_run(".", options);
}
