#include "csv/csv_reader.h"

#include <csv.h>

#include <cstring>
#include <new>

#include "encoding/utf8.h"

struct CsvParser {
  csv_parser state;
};

namespace {

// Spaces are part of the field: none is trimmed.
int no_space(unsigned char) {
  return 0;
}

void stop_at_row(CsvReader* reader, CsvStop why) {
  if (reader->stop != CsvStop::none) return;
  reader->stop = why;
  reader->error_line = reader->row.line;
}

// Whether a field of `size` more is within the limits; stops the reading
// when not.
bool field_fits(CsvReader* reader, std::size_t size) {
  if (reader->stop != CsvStop::none) return false;
  if (size > reader->field_limit)
    stop_at_row(reader, CsvStop::long_field);
  else if (reader->row.count >= reader->fields_limit)
    stop_at_row(reader, CsvStop::too_many_fields);
  return reader->stop == CsvStop::none;
}

// A field from libcsv, whose buffer is its own until the next call: copied.
void on_field(void* bytes, std::size_t size, void* data) {
  CsvReader* reader = static_cast<CsvReader*>(data);
  if (!field_fits(reader, size)) return;
  CsvRow& row = reader->row;
  if (row.count == row.copies.size()) row.copies.emplace_back();
  row.copies[row.count].assign(static_cast<const char*>(bytes), size);
  row.count += 1;
}

// A field split by the reader: it stays in the caller's bytes meanwhile.
void on_split_field(CsvReader* reader, const char* bytes, std::size_t size) {
  if (!field_fits(reader, size)) return;
  CsvRow& row = reader->row;
  if (row.count == row.fields.size()) row.fields.emplace_back();
  row.fields[row.count++] = std::string_view(bytes, size);
}

// The row from libcsv: its fields are the copies.
void on_row_end(int, void* data) {
  CsvReader* reader = static_cast<CsvReader*>(data);
  if (reader->stop != CsvStop::none) return;
  CsvRow& row = reader->row;
  if (row.fields.size() < row.count) row.fields.resize(row.count);
  for (std::size_t i = 0; i < row.count; ++i) row.fields[i] = row.copies[i];
  reader->on_row(row, reader->data);
  row.count = 0;
  reader->row_started = false;
}

void on_split_row_end(CsvReader* reader) {
  if (reader->stop != CsvStop::none) return;
  reader->on_row(reader->row, reader->data);
  reader->row.count = 0;
  reader->row_started = false;
}

// A line without a quote, whole: its fields lie between the separators,
// exactly as libcsv reads them. 0, with nothing handed over, when there is a quote.
int split_row(CsvReader* reader, const char* bytes, std::size_t size) {
  if (std::memchr(bytes, '"', size)) return 0;
  const char separator = reader->separator;
  const char* from = bytes;
  const char* const end = bytes + size;
  while (const char* at = static_cast<const char*>(
             std::memchr(from, separator, static_cast<std::size_t>(end - from)))) {
    on_split_field(reader, from, static_cast<std::size_t>(at - from));
    from = at + 1;
  }
  on_split_field(reader, from, static_cast<std::size_t>(end - from));
  on_split_row_end(reader);
  return 1;
}

// One piece that ends at its first CR or LF, or at the end of the bytes at
// hand.
int feed_piece(CsvReader* reader, const char* bytes, std::size_t size) {
  char last = bytes[size - 1];
  bool is_break = last == '\r' || last == '\n';
  // A row starts on the line of its first byte; a piece that is a line break
  // alone, outside a row, is a blank line (or the LF of a CR LF), which
  // libcsv would pass over.
  if (!reader->row_started && !(size == 1 && is_break)) {
    reader->row_started = true;
    reader->row.line = reader->line;
    // Between rows libcsv waits for a new one, and a whole line without a
    // quote needs none of its states: such a line is split here.
    if (is_break && !reader->libcsv_only) split_row(reader, bytes, size - 1);
    if (reader->stop != CsvStop::none) return 0;
  }
  if (reader->row_started) {
    // libcsv trims spaces and tabs around a field without quotes unless
    // told that nothing is a space, which costs a call for every byte. A
    // piece without them reads the same either way.
    bool space = std::memchr(bytes, ' ', size) || std::memchr(bytes, '\t', size);
    csv_set_space_func(&reader->parser->state, space ? no_space : nullptr);
    std::size_t parsed =
        csv_parse(&reader->parser->state, bytes, size, on_field, on_row_end, reader);
    // A field still being read counts too, as libcsv holds it whole: also
    // one it could not read on, so that the same file stops for the same
    // reason however it is cut into pieces. Its bytes held may include a
    // closing quote, kept until libcsv knows whether another follows.
    if (reader->parser->state.entry_pos > reader->field_limit + 1)
      stop_at_row(reader, CsvStop::long_field);
    if (parsed != size && reader->stop == CsvStop::none) {
      reader->error_line = reader->line;
      reader->stop = CsvStop::not_csv;
    }
    if (reader->stop != CsvStop::none) return 0;
  }
  if (last == '\r' || (last == '\n' && !(size == 1 && reader->previous_was_cr))) reader->line += 1;
  reader->previous_was_cr = last == '\r';
  return 1;
}

int feed_pieces(CsvReader* reader, const char* bytes, std::size_t size) {
  std::size_t at = 0;
  while (at < size) {
    const char* rest = bytes + at;
    std::size_t left = size - at;
    const char* line_feed = static_cast<const char*>(std::memchr(rest, '\n', left));
    std::size_t upto = line_feed ? static_cast<std::size_t>(line_feed - rest) + 1 : left;
    const char* carriage_return = static_cast<const char*>(std::memchr(rest, '\r', upto));
    if (carriage_return) upto = static_cast<std::size_t>(carriage_return - rest) + 1;
    if (!feed_piece(reader, rest, upto)) return 0;
    at += upto;
    // The LF of a CR LF that ended a row: outside a row it would be passed
    // over as the second half of that line break, so it is here at once.
    if (carriage_return && !reader->row_started && at < size && bytes[at] == '\n') {
      reader->previous_was_cr = false;
      at += 1;
    }
  }
  return 1;
}

// Skips a byte order mark at the start and reads the bytes kept back while
// looking for one.
int read_start(CsvReader* reader) {
  reader->start_checked = true;
  std::size_t skip = reader->start.compare(0, kUtf8ByteOrderMark.size(), kUtf8ByteOrderMark) == 0
                         ? kUtf8ByteOrderMark.size()
                         : 0;
  int ok = feed_pieces(reader, reader->start.data() + skip, reader->start.size() - skip);
  reader->start.clear();
  return ok;
}

}  // namespace

int csv_reader_init(CsvReader* reader, CsvRowHandler on_row, void* data) {
  reader->parser = new (std::nothrow) CsvParser;
  if (!reader->parser) return 0;
  if (csv_init(&reader->parser->state, CSV_STRICT | CSV_STRICT_FINI) != 0) {
    delete reader->parser;
    reader->parser = nullptr;
    return 0;
  }
  reader->row.count = 0;
  reader->row.line = 1;
  reader->line = 1;
  reader->row_started = false;
  reader->previous_was_cr = false;
  reader->start_checked = false;
  reader->start.clear();
  reader->error_line = 0;
  reader->stop = CsvStop::none;
  reader->libcsv_only = false;
  reader->separator = ',';
  reader->field_limit = kCsvFieldLimit;
  reader->fields_limit = kCsvFieldsLimit;
  reader->on_row = on_row;
  reader->data = data;
  return 1;
}

void csv_reader_set_separator(CsvReader* reader, char separator) {
  reader->separator = separator;
  csv_set_delim(&reader->parser->state, static_cast<unsigned char>(separator));
}

int csv_reader_feed(CsvReader* reader, const char* bytes, std::size_t size) {
  if (reader->error_line) return 0;
  if (!reader->start_checked) {
    std::size_t wanted = kUtf8ByteOrderMark.size() - reader->start.size();
    std::size_t taken = size < wanted ? size : wanted;
    reader->start.append(bytes, taken);
    bytes += taken;
    size -= taken;
    if (reader->start.size() < kUtf8ByteOrderMark.size()) return 1;
    if (!read_start(reader)) return 0;
  }
  return feed_pieces(reader, bytes, size);
}

int csv_reader_finish(CsvReader* reader) {
  if (reader->error_line) return 0;
  if (!reader->start_checked && !read_start(reader)) return 0;
  csv_set_space_func(&reader->parser->state, no_space);
  if (csv_fini(&reader->parser->state, on_field, on_row_end, reader) != 0) {
    reader->error_line = reader->row_started ? reader->row.line : reader->line;
    reader->stop = CsvStop::not_csv;
    return 0;
  }
  return reader->stop == CsvStop::none;
}

void csv_reader_release(CsvReader* reader) {
  csv_free(&reader->parser->state);
  delete reader->parser;
  reader->parser = nullptr;
}
