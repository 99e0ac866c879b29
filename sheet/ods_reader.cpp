#include "sheet/ods_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <zip.h>

#include "words/messages.h"
#include "sheet/number_format.h"
#include "sheet/xml_part.h"

namespace {

constexpr std::string_view kTable = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kStyle = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
constexpr std::string_view kDrawing = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";

// Beyond any row or column a sheet has, only empty ones are counted.
constexpr uint64_t kFarthest = uint64_t{1} << 40;

struct OdsState {
  SheetRows* rows;
  const char* sheet_name;  // the table to read, or null for the first visible one
  // The automatic styles of tables that hide them, and the one being read.
  std::set<std::string> hidden_styles;
  bool in_table_style;
  std::string table_style;
  int all_tables;   // tables met
  int tables;       // tables read, or being read
  bool done;        // nothing more is wanted
  int table_depth;  // elements open inside the table being read, while in it
  int skip_depth;   // elements open inside a table passed over, while in it
  bool skipping;    // the handler asked for the next table: the rest of this one is passed over
  bool in_row;
  uint64_t row_number;  // the next row's
  uint64_t row_repeat;
  bool in_cell;
  bool covered;     // a cell covered by a merged one: nothing of it is read
  uint64_t column;  // the current cell's, from 0
  uint64_t column_repeat;
  SheetCell cell;    // what its attributes say
  int paragraphs;    // text:p begun in the cell
  int in_paragraph;  // nesting of text:p (a paragraph inside a note is not the cell's)
  int in_aside;      // inside office:annotation or a shape: no part of the cell's text
  std::string text;
  std::size_t length;  // of the text, counted also once cut
  std::size_t characters;
  std::string string_value;  // office:string-value, taken when there is no paragraph
  std::string general;       // a number's general text
};

uint64_t repeat_of(const char* text) {
  uint64_t value = 1;
  if (!text) return 1;
  auto result = std::from_chars(text, text + std::strlen(text), value);
  if (result.ec == std::errc::result_out_of_range) return UINT64_MAX / 4;
  return result.ec == std::errc() && value > 0 ? value : 1;
}

// Appends `count` times to the cell's text while it fits the caller's cell
// limit and one byte more, which is enough to refuse it; counts it all. So
// the work is the file's bytes, however many blanks a text:s asks for.
void text_add(OdsState* state, std::string_view text, std::size_t count = 1) {
  state->length += text.size() * count;
  state->characters += sheet_characters(text) * count;
  const std::size_t room = state->rows->cell_limit + 1;
  if (text.size() == 1) {
    std::size_t left = state->text.size() < room ? room - state->text.size() : 0;
    state->text.append(count < left ? count : left, text[0]);
    return;
  }
  for (std::size_t k = 0; k < count && state->text.size() < room; ++k)
    state->text.append(text.substr(0, room - state->text.size()));
}

// The decimals of a number's shown text: the digits after its point.
int decimals_of(std::string_view shown) {
  std::size_t point = shown.rfind('.');
  if (point == std::string_view::npos) return 0;
  int count = 0;
  for (std::size_t at = point + 1; at < shown.size() && shown[at] >= '0' && shown[at] <= '9'; ++at)
    ++count;
  return count;
}

// Whether the text is a number as a fixed format shows one: a sign, digits
// in groups of three or not, decimals.
bool is_fixed_text(std::string_view text) {
  std::size_t at = text.size() > 0 && text[0] == '-' ? 1 : 0;
  bool digits = false;
  for (; at < text.size() && ((text[at] >= '0' && text[at] <= '9') || text[at] == ','); ++at)
    digits = true;
  if (at < text.size() && text[at] == '.')
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) digits = true;
  return digits && at == text.size();
}

void cell_begin(OdsState* state, const char** attributes) {
  state->in_cell = true;
  state->column_repeat = repeat_of(xml_attribute(attributes, kTable, "number-columns-repeated"));
  state->cell = sheet_cell_empty();
  state->paragraphs = 0;
  state->in_paragraph = 0;
  state->in_aside = 0;
  state->text.clear();
  state->length = 0;
  state->characters = 0;
  state->string_value.clear();
  if (state->covered) return;
  SheetCell& cell = state->cell;
  const char* type = xml_attribute(attributes, kOffice, "value-type");
  const char* value = xml_attribute(attributes, kOffice, "value");
  if (type && (!std::strcmp(type, "float") || !std::strcmp(type, "percentage") ||
               !std::strcmp(type, "currency"))) {
    auto result = value ? std::from_chars(value, value + std::strlen(value), cell.value)
                        : std::from_chars_result{value, std::errc::invalid_argument};
    if (result.ec != std::errc() || *result.ptr != '\0' || !std::isfinite(cell.value)) {
      cell.issue = SheetIssue::not_number;
      cell.value = 0;
    }
    cell.kind = SheetCellKind::number;
    cell.format = !std::strcmp(type, "percentage") ? SheetFormat::percent
                  : !std::strcmp(type, "currency") ? SheetFormat::currency
                                                   : SheetFormat::general;
    if (cell.value == 0) cell.value = 0;  // -0 is 0
  } else if (type && !std::strcmp(type, "date")) {
    const char* date = xml_attribute(attributes, kOffice, "date-value");
    cell.kind = SheetCellKind::date;
    cell.format = SheetFormat::date;
    if (!date || !number_date_of_iso(date, &cell.year, &cell.month, &cell.day, &cell.value))
      cell.issue = SheetIssue::not_date;
  } else if (type && !std::strcmp(type, "boolean")) {
    const char* truth = xml_attribute(attributes, kOffice, "boolean-value");
    cell.kind = SheetCellKind::boolean;
    if (truth && (!std::strcmp(truth, "true") || !std::strcmp(truth, "1")))
      cell.value = 1;
    else if (!truth || (std::strcmp(truth, "false") != 0 && std::strcmp(truth, "0") != 0))
      cell.issue = SheetIssue::not_boolean;
  }
  // A string may also come as an attribute, with no paragraph.
  const char* string_value = xml_attribute(attributes, kOffice, "string-value");
  if (string_value) state->string_value = string_value;
}

// The cell that has ended, into the row: 1 while going on.
int cell_put(OdsState* state) {
  if (state->covered) return 1;
  if (state->paragraphs == 0 && !state->string_value.empty()) text_add(state, state->string_value);
  SheetCell cell = state->cell;
  cell.length = state->length;
  cell.characters = state->characters;
  cell.shown = state->text;
  if (cell.kind == SheetCellKind::empty && cell.length > 0) cell.kind = SheetCellKind::text;
  if (cell.kind == SheetCellKind::number && cell.issue == SheetIssue::none) {
    number_general_text(cell.value, &state->general);
    if (cell.shown.empty()) {
      // Written without the text it shows: shown in the general format.
      cell.shown = state->general;
      cell.length = cell.shown.size();
      cell.characters = cell.length;
    } else if (cell.format == SheetFormat::general && cell.shown != state->general) {
      cell.format = is_fixed_text(cell.shown) ? SheetFormat::fixed : SheetFormat::other;
    }
    if (cell.format != SheetFormat::general && cell.format != SheetFormat::other)
      cell.decimals = decimals_of(cell.shown);
  }
  if (cell.kind == SheetCellKind::boolean && cell.shown.empty() && cell.issue == SheetIssue::none) {
    cell.shown = cell.value != 0 ? "TRUE" : "FALSE";
    cell.length = cell.shown.size();
    cell.characters = cell.length;
  }
  return sheet_rows_cell(state->rows, state->column, state->column_repeat, cell, false);
}

// After a call that refused to go on: the rest of the table is passed over
// when the handler asked for the next one, else the reading stops.
void halt(XmlPart* part, OdsState* state) {
  if (state->rows->go == SheetGo::next_sheet && !state->sheet_name) {
    state->skipping = true;
    return;
  }
  state->done = true;
  xml_part_stop(part, "");
}

bool table_wanted(const OdsState* state, const char** attributes) {
  const char* name = xml_attribute(attributes, kTable, "name");
  if (state->sheet_name) return name && std::strcmp(name, state->sheet_name) == 0;
  const char* style = xml_attribute(attributes, kTable, "style-name");
  return !style || !state->hidden_styles.count(style);
}

void styles_start(OdsState* state, const XmlName& name, const char** attributes) {
  if (xml_in(name, kStyle, "style")) {
    const char* family = xml_attribute(attributes, kStyle, "family");
    const char* style = xml_attribute(attributes, kStyle, "name");
    state->in_table_style = family && style && std::strcmp(family, "table") == 0;
    if (state->in_table_style) state->table_style = std::string(style).substr(0, 256);
  } else if (state->in_table_style && xml_in(name, kStyle, "table-properties")) {
    const char* display = xml_attribute(attributes, kTable, "display");
    if (display && std::strcmp(display, "false") == 0 && state->hidden_styles.size() < 65536)
      state->hidden_styles.insert(state->table_style);
  }
}

void ods_start(XmlPart* part, const XmlName& name, const char** attributes) {
  OdsState* state = static_cast<OdsState*>(part->data);
  if (state->skip_depth > 0) {
    state->skip_depth += 1;
    return;
  }
  if (state->table_depth == 0) {
    if (!xml_in(name, kTable, "table")) {
      styles_start(state, name, attributes);
      return;
    }
    state->all_tables += 1;
    if (!table_wanted(state, attributes)) {
      state->skip_depth = 1;
      return;
    }
    const char* table_name = xml_attribute(attributes, kTable, "name");
    state->tables += 1;
    state->table_depth = 1;
    state->skipping = false;
    state->in_row = false;
    state->in_cell = false;
    state->row_number = 1;
    sheet_rows_sheet(state->rows, table_name ? std::string_view(table_name).substr(0, 256) : "");
    return;
  }
  state->table_depth += 1;
  if (state->skipping) return;
  if (state->in_cell) {
    if (state->covered) {
    } else if (xml_in(name, kOffice, "annotation") || name.uri == kDrawing) {
      state->in_aside += 1;
    } else if (state->in_aside > 0) {
    } else if (xml_in(name, kText, "p")) {
      if (state->in_paragraph == 0 && state->paragraphs++ > 0) text_add(state, "\n");
      state->in_paragraph += 1;
    } else if (state->in_paragraph > 0 && xml_in(name, kText, "s")) {
      uint64_t count = repeat_of(xml_attribute(attributes, kText, "c"));
      text_add(state, " ", count > kSheetCellBytesLimit + 1 ? kSheetCellBytesLimit + 1 : count);
    } else if (state->in_paragraph > 0 && xml_in(name, kText, "tab")) {
      text_add(state, "\t");
    } else if (state->in_paragraph > 0 && xml_in(name, kText, "line-break")) {
      text_add(state, "\n");
    }
    return;
  }
  if (xml_in(name, kTable, "table-row")) {
    sheet_rows_earn(state->rows, part->parsed);
    state->in_row = true;
    state->row_repeat = repeat_of(xml_attribute(attributes, kTable, "number-rows-repeated"));
    state->column = 0;
    if (!sheet_rows_start(state->rows, state->row_number)) halt(part, state);
  } else if (state->in_row &&
             (xml_in(name, kTable, "table-cell") || xml_in(name, kTable, "covered-table-cell"))) {
    state->covered = xml_in(name, kTable, "covered-table-cell");
    cell_begin(state, attributes);
  }
}

void ods_text(XmlPart* part, std::string_view text) {
  OdsState* state = static_cast<OdsState*>(part->data);
  if (state->table_depth > 0 && !state->skipping && state->in_cell && !state->covered &&
      state->in_paragraph > 0 && state->in_aside == 0)
    text_add(state, text);
}

void ods_end(XmlPart* part, const XmlName& name) {
  OdsState* state = static_cast<OdsState*>(part->data);
  if (state->skip_depth > 0) {
    state->skip_depth -= 1;
    return;
  }
  if (state->table_depth == 0) {
    if (xml_in(name, kStyle, "style")) state->in_table_style = false;
    return;
  }
  state->table_depth -= 1;
  if (state->table_depth == 0) {
    // The table has ended: the reading too, unless the handler asks for
    // the next one.
    if (!state->skipping && sheet_rows_finish(state->rows)) {
      state->done = true;
      xml_part_stop(part, "");
    } else if (state->rows->go != SheetGo::next_sheet || state->sheet_name) {
      state->done = true;
      xml_part_stop(part, "");
    }
    return;
  }
  if (state->skipping) return;
  if (state->in_cell) {
    if (state->covered) {
    } else if (xml_in(name, kOffice, "annotation") || name.uri == kDrawing) {
      state->in_aside -= 1;
      return;
    } else if (state->in_aside > 0) {
      return;
    } else if (xml_in(name, kText, "p")) {
      state->in_paragraph -= 1;
      return;
    }
    if (xml_in(name, kTable, "table-cell") || xml_in(name, kTable, "covered-table-cell")) {
      state->in_cell = false;
      if (!cell_put(state)) {
        halt(part, state);
        return;
      }
      state->column += state->column_repeat;
      if (state->column > kFarthest) state->column = kFarthest;
    }
    return;
  }
  if (state->in_row && xml_in(name, kTable, "table-row")) {
    state->in_row = false;
    if (!sheet_rows_end(state->rows, state->row_repeat)) {
      halt(part, state);
      return;
    }
    state->row_number += state->row_repeat;
    if (state->row_number > kFarthest) state->row_number = kFarthest;
  }
}

}  // namespace

int ods_read(zip_t* zip, const char* sheet_name, SheetRows* rows) {
  zip_uint64_t index;
  if (!xml_part_find(zip, "content.xml", &index)) {
    return sheet_rows_fail(rows, _("not an .ods spreadsheet (no content.xml)"));
  }
  OdsState state{};
  state.rows = rows;
  state.sheet_name = sheet_name;
  std::string why;
  int whole =
      xml_part_read(zip, index, kSheetPartLimit, {ods_start, ods_end, ods_text}, &state, &why);
  if (rows->stopped && rows->go == SheetGo::on) return 0;
  if (rows->go == SheetGo::stop) return 1;
  // Stopped at the end of the table: the rest of the file is no matter.
  if (!whole && state.done) whole = 1;
  if (!whole) return sheet_rows_fail(rows, why);
  if (state.tables == 0) {
    return sheet_rows_fail(rows, sheet_name ? text_format(_("no sheet named %s"), sheet_name)
                                 : state.all_tables == 0
                                     ? std::string(_("the spreadsheet has no table"))
                                     : std::string(_("the spreadsheet has no visible table")));
  }
  return 1;
}
