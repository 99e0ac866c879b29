// The first sheet of a spreadsheet file, read row by row into the rows that
// the CSV reader hands to the import (csv/csv_reader.h), so that a
// workbook gets every check and message a CSV file gets: a row's line is its
// row number, its fields are its cells from column A on. Two formats, those
// that spreadsheets save by default: Office Open XML (.xlsx, Excel's) and
// OpenDocument (.ods, LibreOffice's); and Excel 97-2003's .xls, which WPS
// also saves by default (sheet/xls_reader.h).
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
// included; each is beyond what a spreadsheet program itself saves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "csv/csv_reader.h"

enum class SheetKind { none, xlsx, ods, xls };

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
// Members of the archive.
constexpr uint64_t kSheetEntriesLimit = 10000;
// How deep XML elements nest, and the bytes of one element's start tag.
constexpr int kXmlDepthLimit = 256;
constexpr uint64_t kXmlTokenLimit = 1 << 20;
// A cell's text is at most kCsvFieldLimit bytes and a row at most
// kCsvFieldsLimit cells up to its last one that is not empty, as in CSV.

// The format a file's name asks for: .xlsx, .ods or .xls, in any case; none
// else.
SheetKind sheet_kind_of_name(const char* name);

// What is wrong with one cell, which still leaves the rest readable.
struct SheetIssue {
  std::size_t column;  // from 1
  std::string text;
};

// A row as handed over, with what is wrong with its cells; both valid until
// the handler returns. The fields of a cell with an issue are empty.
using SheetRowHandler = void (*)(const CsvRow& row, const std::vector<SheetIssue>& issues,
                                 void* data);

// How a reading ended.
struct SheetOutcome {
  int whole;         // 1 when the sheet was read to its end
  long row;          // else the row where it stopped, 0 when it is about the file
  std::string text;  // and why
};

// Reads the first sheet of the file open on fd (which stays open),
// handing each row that is not empty to on_row, the first of them being
// the header. In a column whose header is 登录号 or 分类号 a number cell is
// its value, written as a whole number when it is one (12.0 is 12) and
// otherwise as the shortest decimal that reads back as it (12.5); in any
// other column a cell is its text as the spreadsheet shows it: for a number
// the format's digits, the shortest such decimal in the general format.
// Formulas are never evaluated: their saved result is the cell. 1 when the
// sheet was read to its end; 0 with *outcome saying where and why not.
[[nodiscard]] int sheet_read(int fd, SheetKind kind, SheetRowHandler on_row, void* data,
                             SheetOutcome* outcome);
