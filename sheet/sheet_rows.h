// Rows of a sheet put together cell by cell, for both file formats: cells
// placed by column with the empty ones between them, a row handed over once
// it ends, empty rows and empty repeated cells counted without being made.
// It holds the limits on rows and cells, the caller's cell limit and the
// work budget (sheet/sheet_reader.h), and what the handler asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sheet/number_format.h"
#include "sheet/sheet_reader.h"

struct SheetRows {
  SheetRowHandler on_row;
  void* data;
  std::size_t cell_limit;
  std::string sheet;             // the sheet being read
  std::vector<SheetCell> cells;  // the current row's, from column A
  // Each cell's text, when it is not a view of text that outlives the row:
  // the index of its copy in `texts`, else -1.
  std::vector<int32_t> copy_of;
  std::vector<std::string> texts;
  std::size_t texts_used;
  uint64_t number;       // the current row's number, from 1
  std::size_t width;     // cells up to the last that is not empty
  uint64_t work;         // spent on the rows handed
  uint64_t earned;       // what may be spent, by the bytes read so far
  uint64_t read_before;  // bytes of XML read in parts before the sheet's
  // Each number format met, read once (by its code, which stays where it
  // is while the file is read).
  std::unordered_map<const char*, NumberFormat> formats;
  const char* last_code;  // the code asked for last, and its format (cells of a column repeat it)
  const NumberFormat* last_format;
  bool stopped;  // a limit was reached, or the handler wants no more
  SheetGo go;    // what the handler asked for last
  SheetOutcome* outcome;
};

void sheet_rows_init(SheetRows* rows, SheetRowHandler on_row, void* data,
                     const SheetOptions& options, SheetOutcome* outcome);

// Starts a sheet of that name: rows counted from 1 again, the handler's
// next_sheet forgotten.
void sheet_rows_sheet(SheetRows* rows, std::string_view name);

// Notes that `bytes` of the sheet's XML have been read, which earns work.
void sheet_rows_earn(SheetRows* rows, uint64_t bytes);

// Starts the row with this number (from 1). 1 while going on; 0 once stopped.
[[nodiscard]] int sheet_rows_start(SheetRows* rows, uint64_t number);

// Puts `cell` at `column` (from 0), `repeat` times. Its text, `shown`, is
// copied unless `lasting` (a view that outlives the row); a text longer than
// the cell limit is not kept but made the issue too_long. An empty cell
// without an issue only moves on. 1 while going on; 0 once stopped.
[[nodiscard]] int sheet_rows_cell(SheetRows* rows, uint64_t column, uint64_t repeat,
                                  const SheetCell& cell, bool lasting);

// Ends the current row, handing it over `repeat` times, on the rows from
// its number on, unless it is empty. 1 while going on; 0 once stopped (by a
// limit, or by the handler: then rows->go says what it asked for).
[[nodiscard]] int sheet_rows_end(SheetRows* rows, uint64_t repeat);

// Tells the handler that the sheet has ended (a row numbered 0, of no
// cells). 1 when it wants no other sheet; 0 when it asks for the next one
// (rows->go then next_sheet) or for nothing more.
[[nodiscard]] int sheet_rows_finish(SheetRows* rows);

// Stops the reading at the current row with a reason. Returns 0.
int sheet_rows_stop(SheetRows* rows, std::string text);

// Ends the reading for a reason about the file, not one of its rows
// (outcome->row 0). Returns 0.
int sheet_file_failure(SheetOutcome* outcome, std::string text);

// The same for the file the rows come from.
int sheet_rows_fail(SheetRows* rows, std::string text);

// A cell of nothing, to be filled in.
SheetCell sheet_cell_empty();

// A cell of text: `length` bytes and `characters` of it, though `text` may
// hold only the start of a longer one.
SheetCell sheet_cell_of_text(std::string_view text, std::size_t length, std::size_t characters);

// The format of that code, read the first time it is asked for. The code
// must stay where it is until the reading ends.
const NumberFormat& sheet_rows_format(SheetRows* rows, const char* code);

// A number cell of an .xlsx or .xls: its value shown in the format `code`
// (null when the file names the format by the number `id` alone; else as
// sheet_rows_format takes it), a date when the format is one (its days
// counted from 1904 when `from_1904`). Its text is made in *shown, which
// must outlive the cell's placing.
SheetCell sheet_cell_number(SheetRows* rows, double value, const char* code, uint64_t id,
                            bool from_1904, std::string* shown);

// Reads `text` whole as a number, as std::from_chars reads a double: 1 with
// *value set, 0 when it is none or more than a number. Up to 15 digits
// alone, as most cells hold, are read as the whole number they are.
[[nodiscard]] int sheet_number_read(std::string_view text, double* value);

// The same by std::from_chars every time: the plain twin the tests hold
// sheet_number_read to.
[[nodiscard]] int sheet_number_read_plain(std::string_view text, double* value);

// Counts the UTF-8 characters of `text` (utf8_characters of encoding/utf8.h).
std::size_t sheet_characters(std::string_view text);
