#include "sheet/ods_reader.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/messages.h"
#include "sheet/xml_part.h"

namespace {

constexpr std::string_view kTable = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";

struct OdsState {
  SheetRows* rows;
  int tables;       // tables begun; only the first is read
  bool done;        // the first table has ended
  int table_depth;  // elements open inside the first table, while in it
  bool in_row;
  uint64_t row_number;  // the next row's
  uint64_t row_repeat;
  bool in_cell;
  uint64_t column;  // the current cell's, from 0
  uint64_t column_repeat;
  bool is_number;
  double value;
  int paragraphs;    // text:p begun in the cell
  int in_paragraph;  // nesting of text:p (a paragraph inside a note is not the cell's)
  int in_note;       // inside office:annotation
  std::string text;
  std::string string_value;  // office:string-value, taken when there is no paragraph
};

uint64_t repeat_of(const char* text) {
  uint64_t value = 1;
  if (!text) return 1;
  auto result = std::from_chars(text, text + std::strlen(text), value);
  if (result.ec == std::errc::result_out_of_range) return UINT64_MAX / 4;
  return result.ec == std::errc() && value > 0 ? value : 1;
}

// Appends to the cell's text while it fits what a cell may hold and one
// byte more, which is enough to stop at it.
void text_add(OdsState* state, std::string_view text) {
  std::size_t room = kCsvFieldLimit + 1;
  if (state->text.size() < room) state->text.append(text.substr(0, room - state->text.size()));
}

void ods_start(XmlPart* part, const XmlName& name, const char** attributes) {
  OdsState* state = static_cast<OdsState*>(part->data);
  if (state->table_depth == 0) {
    if (xml_in(name, kTable, "table") && ++state->tables == 1) state->table_depth = 1;
    return;
  }
  state->table_depth += 1;
  if (state->in_cell) {
    if (xml_in(name, kOffice, "annotation")) {
      state->in_note += 1;
    } else if (state->in_note > 0) {
    } else if (xml_in(name, kText, "p")) {
      if (state->in_paragraph == 0 && state->paragraphs++ > 0) text_add(state, "\n");
      state->in_paragraph += 1;
    } else if (state->in_paragraph > 0 && xml_in(name, kText, "s")) {
      uint64_t count = repeat_of(xml_attribute(attributes, kText, "c"));
      text_add(state, std::string(count > kCsvFieldLimit + 1 ? kCsvFieldLimit + 1 : count, ' '));
    } else if (state->in_paragraph > 0 && xml_in(name, kText, "tab")) {
      text_add(state, "\t");
    } else if (state->in_paragraph > 0 && xml_in(name, kText, "line-break")) {
      text_add(state, "\n");
    }
    return;
  }
  if (xml_in(name, kTable, "table-row")) {
    state->in_row = true;
    state->row_repeat = repeat_of(xml_attribute(attributes, kTable, "number-rows-repeated"));
    state->column = 0;
    if (!sheet_rows_start(state->rows, state->row_number)) xml_part_stop(part, "");
  } else if (state->in_row &&
             (xml_in(name, kTable, "table-cell") || xml_in(name, kTable, "covered-table-cell"))) {
    state->in_cell = true;
    state->column_repeat = repeat_of(xml_attribute(attributes, kTable, "number-columns-repeated"));
    const char* type = xml_attribute(attributes, kOffice, "value-type");
    const char* value = xml_attribute(attributes, kOffice, "value");
    state->is_number = false;
    if (type && value &&
        (!std::strcmp(type, "float") || !std::strcmp(type, "percentage") ||
         !std::strcmp(type, "currency"))) {
      auto result = std::from_chars(value, value + std::strlen(value), state->value);
      state->is_number = result.ec == std::errc() && *result.ptr == '\0';
    }
    state->paragraphs = 0;
    state->in_paragraph = 0;
    state->in_note = 0;
    state->text.clear();
    // A string may also come as an attribute, with no paragraph.
    const char* string_value = xml_attribute(attributes, kOffice, "string-value");
    state->string_value = string_value ? string_value : "";
  }
}

void ods_text(XmlPart* part, std::string_view text) {
  OdsState* state = static_cast<OdsState*>(part->data);
  if (state->in_cell && state->in_paragraph > 0 && state->in_note == 0) text_add(state, text);
}

void ods_end(XmlPart* part, const XmlName& name) {
  OdsState* state = static_cast<OdsState*>(part->data);
  if (state->table_depth == 0) return;
  state->table_depth -= 1;
  if (state->table_depth == 0) {
    // The first table is all that is read.
    state->done = true;
    xml_part_stop(part, "");
    return;
  }
  if (state->in_cell) {
    if (xml_in(name, kOffice, "annotation")) {
      state->in_note -= 1;
    } else if (state->in_note > 0) {
    } else if (xml_in(name, kText, "p")) {
      state->in_paragraph -= 1;
    } else if (xml_in(name, kTable, "table-cell") || xml_in(name, kTable, "covered-table-cell")) {
      state->in_cell = false;
      if (state->paragraphs == 0 && !state->string_value.empty())
        text_add(state, state->string_value);
      if (!sheet_rows_cell(state->rows, state->column, state->column_repeat, state->text,
                           state->is_number, state->value))
        xml_part_stop(part, "");
      state->column += state->column_repeat;
      // Beyond any column a sheet has, only empty cells are counted.
      if (state->column > (uint64_t{1} << 40)) state->column = uint64_t{1} << 40;
    }
    return;
  }
  if (state->in_row && xml_in(name, kTable, "table-row")) {
    state->in_row = false;
    if (!sheet_rows_end(state->rows, state->row_repeat)) xml_part_stop(part, "");
    state->row_number += state->row_repeat;
    if (state->row_number > (uint64_t{1} << 40)) state->row_number = uint64_t{1} << 40;
  }
}

}  // namespace

int ods_read(zip_t* zip, SheetRows* rows) {
  zip_uint64_t index;
  if (!xml_part_find(zip, "content.xml", &index)) {
    rows->outcome->whole = 0;
    rows->outcome->row = 0;
    rows->outcome->text = _("not an .ods spreadsheet (no content.xml)");
    return 0;
  }
  OdsState state{};
  state.rows = rows;
  state.row_number = 1;
  std::string why;
  int whole =
      xml_part_read(zip, index, kSheetPartLimit, {ods_start, ods_end, ods_text}, &state, &why);
  if (rows->stopped) return 0;
  // Stopped at the end of the first table: the rest of the file is no matter.
  if (!whole && state.done) whole = 1;
  if (!whole) {
    rows->outcome->whole = 0;
    rows->outcome->row = 0;
    rows->outcome->text = why;
    return 0;
  }
  if (state.tables == 0) {
    rows->outcome->whole = 0;
    rows->outcome->row = 0;
    rows->outcome->text = _("the spreadsheet has no table");
    return 0;
  }
  return 1;
}
