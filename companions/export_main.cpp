// bookcat-export [-o FILE] [--bom] [--format csv|xlsx|html] [--title TEXT]:
// the catalogue in the current folder as CSV, or as an .xlsx workbook or an
// HTML page for readers when FILE ends in .xlsx or .html or the format says
// so.
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>

#include "bookcat_version.h"
#include "companions/arguments.h"
#include "companions/companion_say.h"
#include "companions/export.h"
#include "encoding/ascii_case.h"
#include "platform/files.h"
#include "words/messages.h"
#include "platform/process.h"

namespace {

constexpr const char* kUsage =
    N_("usage: bookcat-export [-o FILE] [--bom] [--format csv|xlsx|html] [--title TEXT]\n");

constexpr const char* kHelp =
    N_("Usage: bookcat-export [-o FILE] [--bom] [--format csv|xlsx|html] [--title TEXT]\n"
       "Writes the catalogue text.txt of the current folder as CSV in UTF-8, one row\n"
       "per book under a header of the column names, to standard output or to FILE;\n"
       "or, for a FILE ending in .xlsx, as a workbook whose text cells keep every\n"
       "value as it is; or, for a FILE ending in .html, as one page for readers to\n"
       "search, browse, print and count the collection in a browser, with nothing\n"
       "fetched. It only reads text.txt, and may run while bookcat works in the\n"
       "folder.\n"
       "\n"
       "  -o, --output FILE    write to FILE, replaced whole once it is complete\n"
       "                       (- is standard output, always CSV)\n"
       "      --bom            begin the CSV with a UTF-8 byte order mark, as Excel\n"
       "                       needs\n"
       "      --format FORMAT  csv, xlsx or html, whatever FILE's name ends in\n"
       "      --title TEXT     the HTML page's heading (by default the catalogue's\n"
       "                       name)\n"
       "      --help           show this help and exit\n"
       "      --version        show the version and exit\n"
       "\n"
       "See bookcat-export(1).\n");

enum Option { kBomOption = 1, kFormatOption, kTitleOption, kHelpOption, kVersionOption };

const option kOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"bom", no_argument, nullptr, kBomOption},
    {"format", required_argument, nullptr, kFormatOption},
    {"title", required_argument, nullptr, kTitleOption},
    {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

// The command line not understood: why, then the usage. Exit status 2.
int refuse(const std::string& why) {
  return arguments_refused("bookcat-export", why, _(kUsage));
}

// The formats an -o name asks for by its extension, in any case. A name
// with none of them is refused, so that no spreadsheet is handed a file it
// cannot open (CSV in books.ods); --format chooses whatever the name.
struct FormatByName {
  const char* extension;
  ExportFormat format;
};
constexpr FormatByName kFormatsByName[] = {
    {".csv", ExportFormat::csv},
    {".xlsx", ExportFormat::xlsx},
    {".html", ExportFormat::html},
    {".htm", ExportFormat::html},
};

// The format a name's extension asks for. 1 with *format set; 0 when it ends
// in none of the extensions.
int format_of_name(const char* name, ExportFormat* format) {
  for (const FormatByName& known : kFormatsByName)
    if (ascii_case_ends_with(name, known.extension)) {
      *format = known.format;
      return 1;
    }
  return 0;
}

// The extensions, as a message lists them: ".csv, .xlsx, .html, .htm".
std::string extensions_listed() {
  std::string list;
  for (const FormatByName& known : kFormatsByName) {
    if (!list.empty()) list += ", ";
    list += known.extension;
  }
  return list;
}

// A FIFO, a terminal or a device such as /dev/null: written as it goes, as
// CSV, whatever its name; a folder is refused by the export itself.
bool names_no_plain_file(const char* name) {
  FileInfo info;
  return file_info_at(name, &info) && info.kind != FileKind::regular;
}

}  // namespace

int main(int argc, char** argv) {
  if (!standard_streams_open(nullptr)) return 1;
  messages_open();
  companion_say_as("bookcat-export");
  companion_say_when_out_of_memory(_("out of memory"));
  ExportOptions options{nullptr, false, ExportFormat::csv, nullptr};
  bool output_given = false;
  const char* format = nullptr;
  opterr = 0;
  int chosen;
  while ((chosen = getopt_long(argc, argv, ":o:", kOptions, nullptr)) != -1) {
    switch (chosen) {
      case 'o':
        if (output_given) return refuse(_("-o given twice; give one output file"));
        if (optarg == nullptr || *optarg == '\0')
          return refuse(_("-o names no file (an empty name)"));
        output_given = true;
        options.output = std::strcmp(optarg, "-") == 0 ? nullptr : optarg;
        break;
      case kBomOption: options.byte_order_mark = true; break;
      case kFormatOption:
        if (format) return refuse(_("--format given twice"));
        format = optarg;
        break;
      case kTitleOption:
        if (options.title) return refuse(_("--title given twice"));
        options.title = optarg;
        break;
      case kHelpOption:
        messages_print(stdout, "%s", arguments_help("bookcat-export", _(kHelp)).c_str());
        return companion_exit(0);
      case kVersionOption:
        messages_print(stdout, "bookcat-export (bookcat) %s\n", BOOKCAT_VERSION);
        return companion_exit(0);
      case ':':
        if (argument_value_missing(argv))
          return refuse(text_format(optopt == kFormatOption  ? _("%s needs a format")
                                    : optopt == kTitleOption ? _("%s needs a text")
                                                             : _("%s needs a file name"),
                                    argument_shown(argv[optind - 1]).c_str()));
        [[fallthrough]];
      default:
        return refuse(text_format(_("unknown option %s"), argument_unknown_option(argv).c_str()));
    }
  }
  if (optind < argc)
    return refuse(text_format(_("unexpected argument %s"), argument_shown(argv[optind]).c_str()));
  // The output format: --format, else the -o name's extension; standard
  // output is CSV.
  if (format && std::strcmp(format, "xlsx") == 0)
    options.format = ExportFormat::xlsx;
  else if (format && std::strcmp(format, "html") == 0)
    options.format = ExportFormat::html;
  else if (format && std::strcmp(format, "csv") != 0)
    return refuse(
        text_format(_("unknown format %s (csv, xlsx or html)"), argument_shown(format).c_str()));
  else if (!format && options.output && !format_of_name(options.output, &options.format) &&
           !names_no_plain_file(options.output))
    return refuse(text_format(
        _("%s ends in none of %s, the formats the export writes; name the file so, or choose "
          "the format with --format"),
        argument_shown(options.output).c_str(), extensions_listed().c_str()));
  if (options.format == ExportFormat::xlsx && !options.output)
    return refuse(_("an .xlsx workbook needs -o FILE; standard output is CSV"));
  if (options.format == ExportFormat::xlsx && options.byte_order_mark)
    return refuse(_("--bom is for CSV; a workbook has none"));
  if (options.format == ExportFormat::html && !options.output)
    return refuse(_("an HTML page needs -o FILE; standard output is CSV"));
  if (options.format == ExportFormat::html && options.byte_order_mark)
    return refuse(_("--bom is for CSV; an HTML page has none"));
  if (options.title && options.format != ExportFormat::html)
    return refuse(_("--title is for an HTML page"));
  return companion_exit(export_run(".", options));
}
