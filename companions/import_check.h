// What an import checks before it changes anything: that the header names
// each column once (by its name or a common one, store/book_fields.h; other
// columns are left out, and said), that each row's fields are what the
// console could have entered and can find again (a text no longer than the
// console keeps of a typed word, without blanks or control characters; a
// registration number other than 0), and that no registration number is in
// the catalogue already or twice in the file. Each error keeps the line and
// column it points at, and is named as the file's program names the place:
// a CSV file's line and column, a sheet's name and cell (B2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "csv/csv_reader.h"
#include "store/book_fields.h"
#include "store/book_list.h"

struct ImportError {
  long line;
  std::size_t column;       // from 1; 0 when the error is about the whole row
  const char* column_name;  // the column's name for an error in a book's field, else nullptr
  std::string text;         // what is wrong
};

// The errors that come first in the file, and how many there are in all;
// whether the file is a workbook, and the sheet read.
struct ImportErrors {
  std::vector<ImportError> earliest;
  std::size_t count;
  bool in_sheet;
  std::string sheet;  // UTF-8; empty when the workbook does not name it
};

constexpr std::size_t kErrorsShown = 20;

void import_errors_add(ImportErrors* errors, long line, std::size_t column, const char* column_name,
                       std::string text);

// Leaves the first kErrorsShown errors in `earliest`, by line, then column,
// those about a whole row last on their line.
void import_errors_settle(ImportErrors* errors);

// Where the error is, as the file's program names it: "line 2, column 3
// (作者名)" or "line 2" in a CSV file; "sheet 书目, C2 (作者名)" or "sheet
// 书目, row 2" in a workbook.
std::string import_error_place(const ImportErrors& errors, const ImportError& error);

// Where each field of a record stands in a row, by the header: the column's
// index from 0, by BookField.
struct ImportColumns {
  std::size_t at[kBookFieldCount];
  std::size_t count;          // columns in the header
  long line;                  // the header's
  std::string ignored;        // the columns left out, named with their places ("备注" (H))
  std::size_t ignored_count;  // how many
};

// Reads the header: each cell trimmed of blanks, a cell without a name
// passed over, one that names no column of the catalogue left out (noted in
// `ignored`). 1 when it names every column once; 0 with the errors added.
[[nodiscard]] int import_columns_read(ImportColumns* columns, const CsvRow& header,
                                      ImportErrors* errors);

// How many of the catalogue's columns the row names, each counted once: a
// row above the header names fewer than kHeaderNamesAtFewest.
[[nodiscard]] std::size_t import_row_names_columns(const CsvRow& row);
constexpr std::size_t kHeaderNamesAtFewest = 2;

// The header of a sheet is looked for in its first rows, as many as these.
constexpr long kHeaderRowsSearched = 10;

// 1 when every field the header takes is empty: no book, as a spreadsheet
// may leave at the end of a sheet (a note in a column left out is none).
[[nodiscard]] int import_row_is_blank(const ImportColumns& columns, const CsvRow& row);

// Fills *record from a row: numbers as signed 32-bit integers (the
// registration number not 0), each text converted from UTF-8 to the
// catalogue's encoding with zeros after it, at most its field's width less
// one byte, with no character below U+0021 nor DEL nor one of U+0080 to
// U+009F; the link none. 1 when every field is so; 0 with an error added
// for each that is not. Keeps the room of the
// text it converts last from call to call (global state: a file's rows are
// read one at a time, in one thread), so a file of many rows does not grow
// a string for each field.
[[nodiscard]] int import_row_read(const ImportColumns& columns, const CsvRow& row,
                                  BookRecord* record, ImportErrors* errors);

// A registration number read from the file, and its line.
struct NumberAt {
  int32_t reg_no;
  long line;
};

// Adds an error for each number already in the catalogue and each one
// already on an earlier line of the file. Sorts *numbers.
void import_numbers_check(std::vector<NumberAt>* numbers, const BookList& catalogue,
                          const ImportColumns& columns, ImportErrors* errors);
