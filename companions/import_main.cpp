// bookcat-import [--replace] [--dry-run] [--encoding NAME] [--separator C]
// FILE: adds the books in a CSV file ("-": standard input) to the catalogue
// in the current folder, or puts them in its place.
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>

#include "bookcat_version.h"
#include "companions/arguments.h"
#include "companions/companion_say.h"
#include "companions/import.h"
#include "words/messages.h"
#include "platform/process.h"
#include "sheet/sheet_reader.h"

namespace {

// Only marked for translation here; the lookup is made by _() where refuse uses the text, since a
// compile-time constant cannot call it.
constexpr const char* kUsage =
    N_("usage: bookcat-import [--replace] [--dry-run] [--encoding NAME] [--separator C] FILE\n"
       "       (FILE is - for standard input)\n"
       "       bookcat-import [--dry-run] --restore BACKUP\n");

// The 20 named under --all is kListedChanges of companions/import_listing.h written out by hand,
// so the two change together.
constexpr const char* kHelp =
    N_("Usage: bookcat-import [--replace] [--dry-run] [--encoding NAME] [--separator C] FILE\n"
       "  or:  bookcat-import [--dry-run] --restore BACKUP\n"
       "Adds the books of FILE to the catalogue text.txt of the current folder: a\n"
       "CSV file (- for standard input), or the first sheet of a workbook, .xlsx,\n"
       ".ods or .xls (Excel 97-2003). Every row is checked first; then the\n"
       "catalogue's password is asked and the books are saved at once, or none.\n"
       "A CSV file's encoding (UTF-8, UTF-16 with a byte order mark, GB18030 or\n"
       "GBK) and its separator (comma, semicolon or tab) are told from its header\n"
       "row.\n"
       "\n"
       "      --replace        make the file's books the whole catalogue, keeping the\n"
       "                       old text.txt beside it under a new dated name\n"
       "      --dry-run        check everything and say what would change; ask no\n"
       "                       password and change nothing\n"
       "      --all            with --dry-run, list every change, not only the first 20\n"
       "      --sheet NAME     read the workbook's sheet NAME, not the first one that\n"
       "                       has a header\n"
       "      --encoding NAME  read the file in this encoding (an iconv name, such as\n"
       "                       UTF-8, UTF-16LE, GB18030 or GBK)\n"
       "      --separator C    fields are separated by C (one character, or tab)\n"
       "      --restore BACKUP put the dated backup BACKUP (text.txt.DATE, as\n"
       "                       --replace keeps them) back as the catalogue, keeping\n"
       "                       the text.txt it replaces as a new backup\n"
       "      --help           show this help and exit\n"
       "      --version        show the version and exit\n"
       "\n"
       "See bookcat-import(1).\n");

// getopt_long returns these values, so they must stay clear of -1 (no more options), ':' and '?'.
// Counting from 1 does that.
enum Option {
  kReplaceOption = 1,
  kDryRunOption,
  kAllOption,
  kSheetOption,
  kEncodingOption,
  kSeparatorOption,
  kHelpOption,
  kVersionOption,
  kRestoreOption
};

// With a null flag in each row, getopt_long returns the row's last value. The row of zeros ends
// the table. Unambiguous beginnings are accepted too, so --rep means --replace but --re could also
// be --restore; a new name can make a shorter form ambiguous.
const option kOptions[] = {
    {"replace", no_argument, nullptr, kReplaceOption},
    {"dry-run", no_argument, nullptr, kDryRunOption},
    {"all", no_argument, nullptr, kAllOption},
    {"sheet", required_argument, nullptr, kSheetOption},
    {"encoding", required_argument, nullptr, kEncodingOption},
    {"separator", required_argument, nullptr, kSeparatorOption},
    {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption},
    {"restore", required_argument, nullptr, kRestoreOption},
    {nullptr, 0, nullptr, 0},
};

// The command line not understood: why, then the usage. Exit status 2.
int refuse(const std::string& why) {
  return arguments_refused("bookcat-import", why, _(kUsage));
}

// The separator an argument names: one byte of printable ASCII other than
// the quote, or a tab (also written "tab"); 0 for anything else.
char separator_named(const char* text) {
  // Tested before the length, which would turn down these three letters.
  if (std::strcmp(text, "tab") == 0) return '\t';
  // The length is in bytes, so a character that UTF-8 writes in two or more is refused, as is an
  // empty argument.
  if (std::strlen(text) != 1) return 0;
  char c = text[0];
  // Space counts as printable here. A byte above 127 fails whether char is signed (below a space)
  // or unsigned (above '~').
  return c == '\t' || (c >= ' ' && c <= '~' && c != '"') ? c : 0;
}

}  // namespace

// Options are gathered in one pass, then checked against each other and the file name, and only a
// command line that passes reaches import_run. A refusal therefore comes before the import begins.
int main(int argc, char** argv) {
  // Comes first because a file opened while descriptor 0, 1 or 2 is closed would be given that
  // number, and messages could end up in it.
  if (!standard_streams_open(nullptr)) return 1;
  messages_open();
  companion_say_as("bookcat-import");
  // The text is looked up now, while there is memory to do it.
  companion_say_when_out_of_memory(_("out of memory; nothing imported"));
  // Silences getopt_long's own messages; refuse words the errors instead.
  opterr = 0;
  ImportOptions options{};
  int chosen;
  // No short options are taken. The leading colon makes a missing value come back as ':' rather
  // than '?', so the two can be told apart below.
  while ((chosen = getopt_long(argc, argv, ":", kOptions, nullptr)) != -1) {
    switch (chosen) {
      case kReplaceOption: options.replace = true; break;
      case kDryRunOption: options.dry_run = true; break;
      case kAllOption: options.list_all = true; break;
      case kSheetOption:
        // A null pointer means not given yet, so a second --sheet is refused instead of quietly
        // replacing the first. The name is kept as a pointer into argv, not copied.
        if (options.sheet_name) return refuse(_("--sheet given twice"));
        if (optarg[0] == '\0') return refuse(_("--sheet names no sheet"));
        options.sheet_name = optarg;
        break;
      case kEncodingOption:
        if (options.encoding) return refuse(_("--encoding given twice"));
        if (optarg[0] == '\0') return refuse(_("--encoding names no encoding"));
        options.encoding = optarg;
        break;
      case kSeparatorOption:
        // 0 stands both for not given and for not valid, which works because separator_named
        // returns 0 for no separator it accepts.
        if (options.separator) return refuse(_("--separator given twice"));
        // "tab" gives a tab and ";" gives itself, while ";;" gives 0 and is refused.
        options.separator = separator_named(optarg);
        if (!options.separator)
          return refuse(text_format(
              _("--separator takes one printable character other than the quote, or tab, not %s"),
              argument_shown(optarg).c_str()));
        break;
      case kRestoreOption:
        if (options.restore) return refuse(_("--restore given twice"));
        if (optarg[0] == '\0') return refuse(_("--restore names no backup"));
        options.restore = optarg;
        break;
      case kHelpOption:
        // Acted on as soon as it is met: a mistake before --help is still refused, one after it is
        // not looked at.
        messages_print(stdout, "%s", arguments_help("bookcat-import", _(kHelp)).c_str());
        return companion_exit(0);
      case kVersionOption:
        messages_print(stdout, "bookcat-import (bookcat) %s\n", BOOKCAT_VERSION);
        return companion_exit(0);
      case ':':
        // An option can lack its value only as the last argument, and optind is already past it,
        // so argv[optind - 1] is the option itself.
        if (argument_value_missing(argv))
          return refuse(
              text_format(_("%s needs a value"), argument_shown(argv[optind - 1]).c_str()));
        [[fallthrough]];
      default:
        return refuse(text_format(_("unknown option %s"), argument_unknown_option(argv).c_str()));
    }
  }
  // Waits until the loop is over, as --all may stand before --dry-run.
  if (options.list_all && !options.dry_run)
    return refuse(_("--all goes with --dry-run, whose listing it makes whole"));
  if (options.restore && (options.replace || options.encoding || options.separator))
    return refuse(_("--restore takes a backup as it is: no --replace, --encoding or --separator"));
  if (options.restore && optind < argc)
    return refuse(text_format(_("--restore takes no file to import, not %s"),
                              argument_shown(argv[optind]).c_str()));
  // From here on, argv[optind] is a real argument unless --restore was given.
  if (!options.restore && optind == argc) return refuse(_("no CSV file named"));
  // With optind 3 and argc 5 there are two names, and the message shows the second, argv[4].
  if (optind + 1 < argc)
    return refuse(text_format(_("one CSV file at a time, not %s as well"),
                              argument_shown(argv[optind + 1]).c_str()));
  // With --restore, argv[optind] is the null pointer that ends argv, so that case must be tested
  // first.
  if (!options.restore && argv[optind][0] == '\0') return refuse(_("the CSV file's name is empty"));
  // An empty path rather than that null pointer, because the checks below look at the name in
  // either case.
  options.csv_path = options.restore ? "" : argv[optind];
  // A workbook's cells are text of their own, in no encoding and with no
  // separator to tell.
  if (sheet_kind_of_name(options.csv_path) != SheetKind::none && options.encoding)
    return refuse(_("--encoding is for CSV files; a workbook's text is read as it is"));
  if (sheet_kind_of_name(options.csv_path) != SheetKind::none && options.separator)
    return refuse(_("--separator is for CSV files; a workbook has none"));
  if (sheet_kind_of_name(options.csv_path) == SheetKind::none && options.sheet_name)
    return refuse(_("--sheet is for workbooks (.xlsx, .ods, .xls); a CSV file has no sheets"));
  // The catalogue of the run; its records are not released at exit.
  static BookList catalogue;
  return companion_exit(import_run(".", options, &catalogue));
}
