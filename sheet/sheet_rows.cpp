#include "sheet/sheet_rows.h"

#include <charconv>
#include <cmath>

#include "platform/messages.h"
#include "sheet/number_format.h"
#include "store/book_fields.h"

namespace {

bool names_whole_column(std::string_view name) {
  for (const BookFieldInfo& field : kBookFields)
    if (field.number && name == field.name) return true;
  return false;
}

std::string too_wide_text() {
  return messages_format(_("a row with cells beyond column %zu; the rest was not read"),
                         kCsvFieldsLimit);
}

}  // namespace

void sheet_number_text(double value, std::string* out) {
  char digits[400];
  auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
  out->assign(digits, result.ec == std::errc() ? result.ptr : digits);
}

void sheet_rows_init(SheetRows* rows, SheetRowHandler on_row, void* data, SheetOutcome* outcome) {
  rows->on_row = on_row;
  rows->data = data;
  rows->row = CsvRow{{}, 0, 0, {}};
  rows->cells.clear();
  rows->issues.clear();
  rows->number = 0;
  rows->width = 0;
  rows->header_width = 0;
  rows->whole.clear();
  rows->stopped = false;
  rows->outcome = outcome;
}

int sheet_rows_stop(SheetRows* rows, std::string text) {
  if (rows->stopped) return 0;
  rows->stopped = true;
  rows->outcome->whole = 0;
  constexpr uint64_t kFarthest = uint64_t{1} << 40;
  rows->outcome->row = static_cast<long>(rows->number < kFarthest ? rows->number : kFarthest);
  rows->outcome->text = std::move(text);
  return 0;
}

int sheet_rows_start(SheetRows* rows, uint64_t number) {
  if (rows->stopped) return 0;
  rows->number = number;
  rows->width = 0;
  rows->issues.clear();
  return 1;
}

int sheet_rows_cell(SheetRows* rows, uint64_t column, uint64_t repeat, std::string_view shown,
                    bool is_number, double value) {
  if (rows->stopped) return 0;
  if (shown.empty() && !is_number) return 1;
  if (column >= kCsvFieldsLimit || repeat > kCsvFieldsLimit - column)
    return sheet_rows_stop(rows, too_wide_text());
  if (rows->number > kSheetRowsLimit)
    return sheet_rows_stop(
        rows, messages_format(_("a cell below row %llu, the last a sheet has; the rest "
                                "was not read"),
                              static_cast<unsigned long long>(kSheetRowsLimit)));
  if (shown.size() > kCsvFieldLimit)
    return sheet_rows_stop(rows, messages_format(_("a cell of more than %zu bytes, which no column "
                                                   "can hold; the rest was not read"),
                                                 kCsvFieldLimit));
  std::size_t end = static_cast<std::size_t>(column + repeat);
  if (rows->cells.size() < end) rows->cells.resize(end);
  // Cells between the last one and this one are empty.
  for (std::size_t at = rows->width; at < column; ++at) rows->cells[at].clear();
  for (std::size_t at = static_cast<std::size_t>(column); at < end; ++at) {
    std::string& cell = rows->cells[at];
    bool whole = at < rows->whole.size() && rows->whole[at];
    if (is_number && whole && std::fabs(value) < 1e300 && value == std::floor(value)) {
      char digits[400];
      auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
      cell.assign(digits, result.ptr);
      if (cell == "-0") cell = "0";
    } else if (is_number && (whole || shown.empty())) {
      sheet_number_text(value, &cell);
    } else {
      cell.assign(shown);
    }
  }
  if (end > rows->width) rows->width = end;
  return 1;
}

int sheet_rows_number(SheetRows* rows, uint64_t column, double value, const char* code,
                      uint64_t id) {
  if (column < rows->whole.size() && rows->whole[column])
    return sheet_rows_cell(rows, column, 1, "", true, value);
  if (code && number_format_show(value, code, &rows->shown))
    return sheet_rows_cell(rows, column, 1, rows->shown, true, value);
  std::string named = code ? std::string(code) : std::to_string(id);
  if (code) named = '"' + named + '"';
  sheet_rows_issue(rows, column,
                   messages_format(_("a number shown in a format this import does not read "
                                     "(number format %s); make the cell text"),
                                   named.c_str()));
  return !rows->stopped;
}

void sheet_rows_issue(SheetRows* rows, uint64_t column, std::string text) {
  if (rows->stopped) return;
  if (column >= kCsvFieldsLimit) {
    sheet_rows_stop(rows, too_wide_text());
    return;
  }
  // A row has at most that many columns; more issues only repeat some.
  if (rows->issues.size() < kCsvFieldsLimit)
    rows->issues.push_back(SheetIssue{static_cast<std::size_t>(column) + 1, std::move(text)});
  std::size_t at = static_cast<std::size_t>(column);
  if (rows->cells.size() <= at) rows->cells.resize(at + 1);
  for (std::size_t k = rows->width; k <= at; ++k) rows->cells[k].clear();
  if (at + 1 > rows->width) rows->width = at + 1;
}

int sheet_rows_end(SheetRows* rows, uint64_t repeat) {
  if (rows->stopped) return 0;
  uint64_t first = rows->number;
  // An empty row, however often repeated, is only counted.
  if (rows->width == 0 && rows->issues.empty()) {
    rows->number = first + repeat > first ? first + repeat : UINT64_MAX;
    return 1;
  }
  if (repeat == 0) repeat = 1;
  if (first > kSheetRowsLimit || repeat - 1 > kSheetRowsLimit - first)
    return sheet_rows_stop(
        rows, messages_format(_("a cell below row %llu, the last a sheet has; the rest "
                                "was not read"),
                              static_cast<unsigned long long>(kSheetRowsLimit)));
  std::size_t fields = rows->width;
  if (rows->header_width == 0) {
    rows->header_width = fields;
    rows->whole.assign(fields, false);
    for (std::size_t at = 0; at < fields; ++at)
      rows->whole[at] = names_whole_column(rows->cells[at]);
  } else if (fields < rows->header_width) {
    // The empty cells at the end of a row are there in CSV.
    if (rows->cells.size() < rows->header_width) rows->cells.resize(rows->header_width);
    for (std::size_t at = fields; at < rows->header_width; ++at) rows->cells[at].clear();
    fields = rows->header_width;
  }
  CsvRow& row = rows->row;
  row.fields.resize(fields);
  for (std::size_t at = 0; at < fields; ++at) row.fields[at] = rows->cells[at];
  row.count = fields;
  for (uint64_t k = 0; k < repeat; ++k) {
    row.line = static_cast<long>(first + k);
    rows->on_row(row, rows->issues, rows->data);
  }
  rows->number = first + repeat;
  rows->width = 0;
  rows->issues.clear();
  return 1;
}
