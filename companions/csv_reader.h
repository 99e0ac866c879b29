// CSV rows read through libcsv's parser in strict mode: fields separated by
// commas, rows ended by CR LF, LF or CR alone, fields in quotes with their
// quotes doubled and line breaks kept. Spaces belong to a field, as RFC 4180
// says. A UTF-8 byte order mark at the very start is skipped, and blank lines
// between rows are passed over. Each row carries the line it starts on, for
// messages that point into the file.
//
// A whole line without a quote, outside a quoted field, is split at its
// commas by the reader itself, which gives what libcsv gives without a
// copy or a call per byte; every other line goes through libcsv.
//
// Call csv_reader_init, csv_reader_feed for each piece of the input in order,
// csv_reader_finish at its end, csv_reader_release always.
#pragma once

#include <csv.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A row as handed over; its fields are valid until the handler returns.
struct CsvRow {
  std::vector<std::string_view> fields;  // the first `count` are this row's
  std::size_t count;
  long line;  // where the row starts, from 1
  std::vector<std::string> copies;  // the fields' bytes, for rows read by libcsv
};

using CsvRowHandler = void (*)(const CsvRow& row, void* data);

struct CsvReader {
  csv_parser parser;
  CsvRow row;
  long line;              // the line of the next byte
  bool row_started;       // bytes of the current row have been read
  bool previous_was_cr;   // the last byte read was a CR (a CR LF is one break)
  bool start_checked;     // the start has been looked at for a byte order mark
  std::string start;      // the first bytes, until three are there to look at
  long error_line;        // where the text stopped being CSV, 0 while it is
  bool libcsv_only;       // every line through libcsv, none split by the reader itself
  CsvRowHandler on_row;
  void* data;
};

// Prepares the reader; every whole row is handed to on_row(row, data). 1 on
// success, 0 when libcsv cannot start.
int csv_reader_init(CsvReader* reader, CsvRowHandler on_row, void* data);

// Reads the next piece of the input. 1 while the text is CSV; 0 once it is
// not (a quote inside a field without quotes, or anything but a comma or a
// line break after a closing quote), with error_line set. Rows after that
// point are not read.
int csv_reader_feed(CsvReader* reader, const char* bytes, std::size_t size);

// Ends the input, handing over a last row that has no line break. 1 on
// success; 0 with error_line set when a quoted field was never closed or the
// text had stopped being CSV before.
int csv_reader_finish(CsvReader* reader);

void csv_reader_release(CsvReader* reader);
