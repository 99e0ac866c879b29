// CSV rows read through libcsv's parser in strict mode: fields separated by
// commas (or another separator, such as a semicolon or a tab), rows ended by CR LF, LF or CR alone,
// fields in quotes with their quotes doubled and line breaks kept. Spaces belong to a field, as RFC
// 4180 says. A UTF-8 byte order mark at the very start is skipped, and blank lines between rows are
// passed over. Each row carries the line it starts on, for messages that point into the file.
//
// A whole line without a quote, outside a quoted field, is split at its
// separators by the reader itself, which gives what libcsv gives without a
// copy or a call per byte; every other line goes through libcsv.
//
// Memory stays bounded whatever the input: a field longer than
// `field_limit` bytes, or a row of more than `fields_limit` fields, stops
// the reading, so what is kept is at most that and the piece being fed.
//
// Call csv_reader_init, csv_reader_feed for each piece of the input in order,
// csv_reader_finish at its end, csv_reader_release always.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A row as handed over; its fields are valid until the handler returns.
struct CsvRow {
  std::vector<std::string_view> fields;  // the first `count` are this row's
  std::size_t count;
  long line;                        // where the row starts, from 1
  std::vector<std::string> copies;  // the fields' bytes, for rows read by libcsv
};

using CsvRowHandler = void (*)(const CsvRow& row, void* data);

// Why the reading stopped before the end.
enum class CsvStop {
  none,
  not_csv,          // a quote inside a field without quotes, something after a closing quote,
                    // or a quoted field never closed
  long_field,       // a field longer than field_limit
  too_many_fields,  // a row of more than fields_limit fields
};

constexpr std::size_t kCsvFieldLimit = 1 << 16;
constexpr std::size_t kCsvFieldsLimit = 1000;

// libcsv's parser, which only csv_reader.cpp sees.
struct CsvParser;

struct CsvReader {
  CsvParser* parser;  // owned; made by csv_reader_init
  CsvRow row;
  long line;                 // the line of the next byte
  bool row_started;          // bytes of the current row have been read
  bool previous_was_cr;      // the last byte read was a CR (a CR LF is one break)
  bool start_checked;        // the start has been looked at for a byte order mark
  std::string start;         // the first bytes, until three are there to look at
  long error_line;           // where the reading stopped, 0 while it goes on
  CsvStop stop;              // and why
  bool libcsv_only;          // every line through libcsv, none split by the reader itself
  char separator;            // between fields: ',' unless set by csv_reader_set_separator
  std::size_t field_limit;   // kCsvFieldLimit unless set after csv_reader_init
  std::size_t fields_limit;  // kCsvFieldsLimit unless set after csv_reader_init
  CsvRowHandler on_row;
  void* data;
};

// Prepares the reader; every whole row is handed to on_row(row, data). 1 on
// success, 0 when libcsv cannot start (or there is no memory for it), with
// nothing to release.
[[nodiscard]] int csv_reader_init(CsvReader* reader, CsvRowHandler on_row, void* data);

// Fields are separated by `separator` (a byte other than a quote, CR or LF)
// from here on; for before the first piece is fed.
void csv_reader_set_separator(CsvReader* reader, char separator);

// Reads the next piece of the input. 1 while the text is CSV within the
// limits; 0 once it is not (a quote inside a field without quotes, or
// anything but a separator or a line break after a closing quote), or a field or
// a row goes beyond its limit, with error_line and stop set (for a limit,
// error_line is where that row starts). Rows after that point are not read,
// nor the row that went beyond a limit.
[[nodiscard]] int csv_reader_feed(CsvReader* reader, const char* bytes, std::size_t size);

// Ends the input, handing over a last row that has no line break. 1 on
// success; 0 with error_line and stop set when a quoted field was never
// closed or the reading had stopped before.
[[nodiscard]] int csv_reader_finish(CsvReader* reader);

// Frees the parser; the reader needs csv_reader_init again to be used.
void csv_reader_release(CsvReader* reader);
