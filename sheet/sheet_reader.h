// One sheet of a spreadsheet file, read row by row: each row handed over
// with its number and its cells from column A on, each cell with what it
// holds (text, a number, a date, a truth value), how the spreadsheet shows
// it and in which kind of format. What a column means is the caller's: this
// layer knows no catalogue. The formats spreadsheets save by default:
// Office Open XML (.xlsx, Excel's) and OpenDocument (.ods, LibreOffice's);
// and Excel 97-2003's .xls, which WPS saves by default (sheet/xls_reader.h).
//
// A file is a zip archive of XML parts. libzip reads the archive and inflates
// a part as it is read; expat parses the XML as it streams by, handing over
// elements and text one by one. Neither keeps a whole part in memory, so the
// memory a file takes is what is kept of it (the shared strings, the styles,
// one row), whatever the size of the sheet; libxml2's tree, or a reader
// that inflates a part whole, would hold the lot. Both libraries are the ones
// every Linux distribution keeps up to date for its own desktop programs.
//
// The limits below bound time and memory on any file, a hostile one
// included; each is beyond what a spreadsheet program itself saves. The
// work of handing cells over is bounded too: a cell longer than the
// caller's cell limit is handed by its length alone, and the rows and cells
// a file repeats (an .ods's repeat counts) or shares (an .xlsx's shared
// strings) are charged against a budget of kSheetWorkPerByte for each byte
// of XML read and kSheetWorkBase besides, each cell handed costing
// kSheetWorkPerCell and its bytes. A file that spells its rows out never
// reaches it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class SheetKind { none, xlsx, ods, xls };

// How the files begin: a zip archive (.xlsx, .ods) and an Excel 97-2003
// compound file (.xls).
constexpr std::string_view kSheetZipStart{"PK\x03\x04", 4};
constexpr std::string_view kSheetCompoundStart{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};

// The part holding the sheet's cells, inflated (content.xml of an .ods).
constexpr uint64_t kSheetPartLimit = uint64_t{1} << 30;
// Any other part read (the shared strings, styles, workbook, relationships).
constexpr uint64_t kSheetOtherPartLimit = uint64_t{256} << 20;
// The shared strings of an .xlsx: their text in all, and their count.
constexpr std::size_t kSharedTextLimit = std::size_t{128} << 20;
constexpr std::size_t kSharedStringsLimit = std::size_t{1} << 23;
// The formats of an .xlsx's cells (Excel allows 64,000).
constexpr std::size_t kCellFormatsLimit = 65536;
// Rows and columns of a sheet, as the two formats have them: a cell that
// holds something must be within these. Empty rows and cells, however many
// are repeated, are counted and never made.
constexpr uint64_t kSheetRowsLimit = 1048576;
constexpr std::size_t kSheetColumnsLimit = 1000;
// A cell's text, whatever the caller's limit: a longer one stops the reading.
constexpr std::size_t kSheetCellBytesLimit = std::size_t{1} << 16;
// Members of the archive, and sheets of a workbook.
constexpr uint64_t kSheetEntriesLimit = 10000;
// How deep XML elements nest, and the bytes of one element's start tag.
constexpr int kXmlDepthLimit = 256;
constexpr uint64_t kXmlTokenLimit = 1 << 20;
// The work budget (see above).
constexpr uint64_t kSheetWorkPerByte = 16;
constexpr uint64_t kSheetWorkBase = uint64_t{1} << 28;
constexpr uint64_t kSheetWorkPerCell = 32;

// The format a file's name asks for: .xlsx, .ods or .xls, in any case; none
// else.
SheetKind sheet_kind_of_name(const char* name);

// What a cell holds.
enum class SheetCellKind { empty, text, number, date, boolean };

// The kind of format a number or date cell is shown in. An .ods gives the
// text shown, not the format: its numbers are general (or percent, or
// currency, by their value type), its dates date.
enum class SheetFormat { general, fixed, date, currency, percent, other };

// What is wrong with a cell, which still leaves the rest readable.
enum class SheetIssue {
  none,
  too_long,            // its text is longer than the caller's cell limit: `length` bytes
  no_result,           // a formula saved without its result
  no_shared_string,    // names a shared string the file does not have
  not_number,          // a number cell that holds no number
  not_boolean,         // a true/false cell that holds neither
  not_date,            // a date cell that holds no date a sheet has
  text_result_unread,  // an Excel 5 formula's text result, which is not read
};

struct SheetCell {
  SheetCellKind kind;
  SheetFormat format;            // of number and date cells; general for the others
  int decimals;                  // of fixed, currency and percent formats; -1 when unknown
  double value;                  // of number and date cells (the day count); 1 or 0 for booleans
  int year, month, day;          // of date cells, and numbers in a date format; 0 otherwise
  std::string_view shown;        // the text as the spreadsheet shows it; "" in a format `other`
  std::string_view format_code;  // an .xlsx number format's code ("0.00", "yyyy-mm-dd"), or ""
  SheetIssue issue;
  std::size_t length;      // bytes of the text, all of them also when too long
  std::size_t characters;  // of the text: UTF-8 characters
};

// A row as handed over; valid until the handler returns. Its cells run from
// column A to its last cell that is not empty (cells[0] is column A). The
// end of each sheet read is handed over too, as a row numbered 0 of no
// cells, to which the handler may answer next_sheet.
struct SheetRow {
  uint64_t number;         // from 1
  std::string_view sheet;  // the sheet's name
  const SheetCell* cells;
  std::size_t count;
};

// What the caller wants after a row: more, the next visible sheet (this one
// is not what it looks for), or nothing more.
enum class SheetGo { on, next_sheet, stop };

using SheetRowHandler = SheetGo (*)(const SheetRow& row, void* data);

struct SheetOptions {
  const char* sheet_name;  // the sheet to read, by name; null for the first visible one
  std::size_t cell_limit;  // a longer cell's text is not handed, only its length (too_long)
};

// How a reading ended.
struct SheetOutcome {
  int whole;          // 1 when the sheet was read to its end, or the handler stopped it
  long row;           // else the row where it stopped, 0 when it is about the file
  std::string text;   // and why
  std::string sheet;  // the name of the sheet read last ("" before any)
};

// Reads the sheet the options name, or the first that is not hidden (and
// the next visible ones while the handler asks for them), of the file open
// on fd (which stays open), handing each row that is not empty to on_row.
// Numbers in the general format are shown to 15 significant digits, as
// spreadsheets show them, -0 as 0. Formulas are never evaluated: their
// saved result is the cell. 1 when the sheet was read to its end (or the
// handler asked for nothing more, or for a next sheet there is not); 0 with
// *outcome saying where and why not.
[[nodiscard]] int sheet_read(int fd, SheetKind kind, const SheetOptions& options,
                             SheetRowHandler on_row, void* data, SheetOutcome* outcome);

// What is wrong with a cell, in words (an issue other than too_long, whose
// words are the caller's, who knows its limit).
std::string sheet_issue_text(const SheetCell& cell);

// A cell's name as spreadsheets give it: column 5 (from 0) of row 2 is "F2".
std::string sheet_cell_reference(std::size_t column, uint64_t row);

// The shortest decimal that reads back as `value`, without an exponent.
void sheet_number_text(double value, std::string* out);
