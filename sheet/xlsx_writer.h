// A workbook of one sheet through libxlsxwriter, written row by row: a
// bold header row of the columns' names frozen above the rows. The
// columns are given once, with the kind of their cells: text cells in the
// text number format ("@"), so that a spreadsheet shows "1999.10", "59.70"
// or "=1+1" as they are and keeps them so when a cell is edited, or
// whole-number cells. Each column is sized to what it holds once the last
// row is in, and takes its cells' format for cells typed in later. The
// writer knows no column of its own: its caller turns what it has into
// rows of cells.
//
// Rows go to the file as they come (libxlsxwriter's constant-memory mode),
// so the memory used does not grow with the rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// A sheet holds 1,048,576 rows: the header and this many more.
constexpr uint32_t kXlsxRowsLimit = 1048575;

enum class XlsxCellKind { text, whole_number };

// A column of the sheet: its header's text (UTF-8) and its cells' kind.
struct XlsxColumn {
  const char* name;
  XlsxCellKind kind;
};

// A cell of a row, as its column's kind has it: the text (UTF-8, ending in
// a NUL; an empty one is no cell) or the whole number, which the sheet
// holds exactly up to 15 digits.
struct XlsxCell {
  const char* text;
  int64_t number;
};

struct XlsxWriter {
  lxw_workbook* workbook;
  lxw_worksheet* sheet;
  lxw_format* header;
  lxw_format* text;
  lxw_format* number;
  std::vector<XlsxColumn> columns;
  uint32_t row;                // the next row, from 0
  std::vector<double> widths;  // the widest cell of each column, in characters
  std::string cell;            // a text with its underscores escaped
  int status;                  // libxlsxwriter's first error, 0 while there is none
  int system_error;            // errno when writing the file failed, else 0
};

// Starts the workbook that libxlsxwriter writes to `path` when it is closed,
// with the header row of `columns`. Until then the rows wait, uncompressed, in a
// temporary file in `temp_folder` that has no name (so that nothing is
// left of it however the program ends): the output's folder, whose disk
// is the one the workbook needs anyway, rather than a /tmp that may be
// memory. 1 on success; 0 when the workbook cannot be started.
[[nodiscard]] int xlsx_writer_open(XlsxWriter* writer, const char* path, const char* temp_folder,
                                   std::span<const XlsxColumn> columns);

// Adds the next row: cells[i] in column i, as many cells as columns. 1 on
// success; 0 when the sheet is full (kXlsxRowsLimit rows after the
// header: xlsx_writer_full), the cells are not one per column, or the row
// cannot be written.
[[nodiscard]] int xlsx_writer_add(XlsxWriter* writer, std::span<const XlsxCell> cells);

// Sizes the columns and writes the file. 1 on success; 0 when it cannot be
// written. Frees the workbook either way. libxlsxwriter's own messages on
// standard error are held back: xlsx_writer_error tells what failed.
[[nodiscard]] int xlsx_writer_close(XlsxWriter* writer);

// Frees a workbook that is not to be written.
void xlsx_writer_abandon(XlsxWriter* writer);

// Whether the writer stopped because the sheet was full.
[[nodiscard]] bool xlsx_writer_full(const XlsxWriter& writer);

// What went wrong, for a message.
const char* xlsx_writer_error(const XlsxWriter& writer);
