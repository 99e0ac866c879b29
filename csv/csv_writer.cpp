/*
 * Builds CSV text at the end of the caller's string, row by row and field by field, scanning each
 * field first so that plain ones are copied unchanged.
 */
#include "csv/csv_writer.h"

#include <csv.h>
#include <cstring>

namespace {

bool needs_quotes(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (csv_byte_needs_quotes(bytes[i])) return true;
  }
  return false;
}

}  // namespace

void csv_field_append(std::string* out, const char* bytes, std::size_t size) {
  if (!needs_quotes(bytes, size)) {
    out->append(bytes, size);
    return;
  }
  // csv_write tells the room it needs when given none, then fills it.
  std::size_t at = out->size();
  std::size_t room = csv_write(nullptr, 0, bytes, size);
  out->resize(at + room);
  // The address is taken after the resize, which may move the buffer; a"b fills 6 bytes here, its
  // quote doubled and two around it.
  csv_write(out->data() + at, room, bytes, size);
}

void csv_row_append(std::string* out, const std::string* fields, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out->push_back(',');
    csv_field_append(out, fields[i].data(), fields[i].size());
  }
  // With a count of 0 this still writes a blank line.
  out->append("\r\n");
}
