// Rows of a sheet put together cell by cell, for both file formats: cells
// placed by column with the empty ones between them, a row handed over once
// it ends, empty rows and empty repeated cells counted without being made.
// It also holds the limits on rows and cells and the choice between a
// number cell's value and its shown text, by the column's header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/sheet_reader.h"

struct SheetRows {
  SheetRowHandler on_row;
  void* data;
  CsvRow row;
  std::vector<std::string> cells;  // the current row's, from column A
  std::vector<SheetIssue> issues;
  uint64_t number;           // the current row's number, from 1
  std::size_t width;         // cells up to the last that is not empty
  std::size_t header_width;  // the header's, 0 until it is handed
  std::vector<bool> whole;   // by column: the header names a whole-number column
  std::string shown;         // a number's text, made by sheet_rows_number
  bool stopped;              // a limit was reached: nothing more is taken
  SheetOutcome* outcome;
};

void sheet_rows_init(SheetRows* rows, SheetRowHandler on_row, void* data, SheetOutcome* outcome);

// Starts the row with this number (from 1). 1 while within the limits; 0
// once stopped.
[[nodiscard]] int sheet_rows_start(SheetRows* rows, uint64_t number);

// Puts a cell at `column` (from 0), `repeat` times: its text as shown, and
// for a number cell its value too. An empty cell only moves on. 1 while
// within the limits; 0 once stopped.
[[nodiscard]] int sheet_rows_cell(SheetRows* rows, uint64_t column, uint64_t repeat,
                                  std::string_view shown, bool is_number, double value);

// Puts a number cell at `column` (from 0), shown in its format `code` (null
// when the file names it only by the number `id`, which no code here reads):
// its value in a whole-number column; elsewhere its text in that format, or
// an issue when the format is not one that sheet/number_format.h shows.
// 1 while within the limits; 0 once stopped.
[[nodiscard]] int sheet_rows_number(SheetRows* rows, uint64_t column, double value,
                                    const char* code, uint64_t id);

// Notes what is wrong with the cell at `column` (from 0).
void sheet_rows_issue(SheetRows* rows, uint64_t column, std::string text);

// Ends the current row, handing it over `repeat` times, on the rows from
// its number on, unless it is empty. 1 while within the limits; 0 once
// stopped.
[[nodiscard]] int sheet_rows_end(SheetRows* rows, uint64_t repeat);

// Stops the reading at the current row with a reason. Returns 0.
int sheet_rows_stop(SheetRows* rows, std::string text);

// The shortest decimal that reads back as `value`, without an exponent.
void sheet_number_text(double value, std::string* out);
