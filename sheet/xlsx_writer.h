// The catalogue as an Office Open XML workbook, through libxlsxwriter: one
// sheet, a bold header row of the column names frozen above the books, one
// row per record. The text fields are text cells in the text number format
// ("@"), so that a spreadsheet shows "1999.10", "59.70" or "=1+1" as they
// are and keeps them so when a cell is edited; registration and
// classification numbers are whole-number cells. Columns are sized to what
// they hold once the last row is in.
//
// Rows go to the file as they come (libxlsxwriter's constant-memory mode),
// so the memory used does not grow with the catalogue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "store/book_fields.h"
#include "store/book_list.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// A sheet holds 1,048,576 rows: the header and this many books.
constexpr uint32_t kXlsxBooksLimit = 1048575;

struct XlsxWriter {
  lxw_workbook* workbook;
  lxw_worksheet* sheet;
  lxw_format* header;
  lxw_format* text;
  lxw_format* number;
  uint32_t row;                    // the next row, from 0
  double widths[kBookFieldCount];  // the widest cell of each column, in characters
  std::string cell;                // a field's text in UTF-8
  int status;                      // libxlsxwriter's first error, 0 while there is none
  int system_error;                // errno when writing the file failed, else 0
};

// Starts the workbook that libxlsxwriter writes to `path` when it is closed,
// with the header row. Until then the rows wait, uncompressed, in a
// temporary file in `temp_folder` that has no name (so that nothing is
// left of it however the program ends): the output's folder, whose disk
// is the one the workbook needs anyway, rather than a /tmp that may be
// memory. 1 on success; 0 when the workbook cannot be started.
[[nodiscard]] int xlsx_writer_open(XlsxWriter* writer, const char* path, const char* temp_folder);

// Adds a record as the next row. Bytes of a text field that do not decode
// become U+FFFD and are counted in replaced[column]. 1 on success; 0 when
// the sheet is full (kXlsxBooksLimit) or the row cannot be written.
[[nodiscard]] int xlsx_writer_add(XlsxWriter* writer, const BookRecord& record,
                                  std::size_t (&replaced)[kBookFieldCount]);

// Sizes the columns and writes the file. 1 on success; 0 when it cannot be
// written. Frees the workbook either way. libxlsxwriter's own messages on
// standard error are held back: xlsx_writer_error tells what failed.
[[nodiscard]] int xlsx_writer_close(XlsxWriter* writer);

// Frees a workbook that is not to be written.
void xlsx_writer_abandon(XlsxWriter* writer);

// What went wrong, for a message.
const char* xlsx_writer_error(const XlsxWriter& writer);
