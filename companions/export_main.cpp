// bookcat-export [-o FILE] [--bom]: the catalogue in the current folder as CSV.
#include <cstdio>
#include <cstring>

#include "companions/export.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  if (!standard_streams_open(nullptr)) return 1;
  ExportOptions options{nullptr, false};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--bom") == 0) {
      options.byte_order_mark = true;
    } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      options.output = std::strcmp(argv[++i], "-") == 0 ? nullptr : argv[i];
    } else {
      std::fputs("usage: bookcat-export [-o FILE] [--bom]\n", stderr);
      return 2;
    }
  }
  return export_run(".", options);
}
