// CSV as RFC 4180 writes it: fields separated by commas, rows ended by CR LF,
// a field in quotes, its quotes doubled, when it holds a comma, a quote or a
// line break. The quoting itself is libcsv's csv_write.
#pragma once

#include <cstddef>
#include <string>

// Whether a byte in a field makes it quoted: a comma, a quote, a line break.
constexpr bool csv_byte_needs_quotes(char c) {
  return c == ',' || c == '"' || c == '\r' || c == '\n';
}

// Appends one field to *out, quoted only when it must be.
void csv_field_append(std::string* out, const char* bytes, std::size_t size);

// Appends the fields, separated by commas, and the CR LF that ends the row.
void csv_row_append(std::string* out, const std::string* fields, std::size_t count);
