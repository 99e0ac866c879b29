/*
 * Gathers cells into one row buffer and hands each finished row to the caller's handler, within
 * limits on size and work. A reader calls sheet_rows_sheet for a sheet, then for its rows
 * sheet_rows_start, sheet_rows_cell and sheet_rows_end, and last sheet_rows_finish. The buffers
 * are reused from row to row, with width and texts_used marking the part in use. Once stopped is
 * set, by a limit or by the handler, these row calls return 0 and do nothing more; only a request
 * for the next sheet lets sheet_rows_sheet clear it. The other functions make cells, read and
 * write numbers and name cells.
 */
#include "sheet/sheet_rows.h"

#include <charconv>

#include "encoding/text_rules.h"
#include "words/messages.h"
#include "sheet/number_format.h"

namespace {

// The longest text a number is written as here (a double's 309 digits and
// its sign, point and decimals); an .ods number's shown text, which is the
// file's, may be longer.
constexpr std::size_t kNumberTextLongest = 400;

std::string too_wide_text() {
  return text_format(_("a row with cells beyond column %zu; the rest was not read"),
                     kSheetColumnsLimit);
}

std::string too_low_text() {
  return text_format(_("a cell below row %llu, the last a sheet has; the rest was not read"),
                     static_cast<unsigned long long>(kSheetRowsLimit));
}

}  // namespace

SheetCell sheet_cell_empty() {
  return SheetCell{
      SheetCellKind::empty, SheetFormat::general, -1, 0, 0, 0, 0, {}, {}, SheetIssue::none, 0, 0};
}

SheetCell sheet_cell_of_text(std::string_view text, std::size_t length, std::size_t characters) {
  SheetCell cell = sheet_cell_empty();
  cell.kind = SheetCellKind::text;
  cell.shown = text;
  cell.length = length;
  cell.characters = characters;
  return cell;
}

const NumberFormat& sheet_rows_format(SheetRows* rows, const char* code) {
  // Codes are compared by address, not by content, so an address reused for another code would
  // give the old format. Keeping a pointer into the map works because an unordered_map does not
  // move its elements when it grows.
  if (rows->last_format && code == rows->last_code) return *rows->last_format;
  auto [at, made] = rows->formats.try_emplace(code);
  if (made) number_format_read(code, &at->second);
  rows->last_code = code;
  rows->last_format = &at->second;
  return at->second;
}

SheetCell sheet_cell_number(SheetRows* rows, double value, const char* code, uint64_t id,
                            bool from_1904, std::string* shown) {
  SheetCell cell = sheet_cell_empty();
  cell.kind = SheetCellKind::number;
  cell.value = value == 0 ? 0 : value;  // -0 is 0
  cell.format_code = code ? code : "";
  const NumberFormat* format = code ? &sheet_rows_format(rows, code) : nullptr;
  if (format) {
    cell.format = format->kind;
    cell.decimals = format->decimals;
  } else {
    // With no code there is nothing to format by: the id gives only the kind and the decimals, and
    // shown stays empty with length 0.
    cell.format = number_format_builtin_kind(id, &cell.decimals);
  }
  // A value that no date answers to stays a number cell, though its format still says date.
  if (cell.format == SheetFormat::date &&
      number_date_of_days(value, from_1904, &cell.year, &cell.month, &cell.day))
    cell.kind = SheetCellKind::date;
  if (format && number_format_show_as(cell.value, *format, shown)) cell.shown = *shown;
  cell.length = cell.shown.size();
  cell.characters = sheet_characters(cell.shown);
  return cell;
}

int sheet_number_read_plain(std::string_view text, double* value) {
  const char* end = text.data() + text.size();
  auto result = std::from_chars(text.data(), end, *value);
  // Requiring the end to be reached refuses "12a", which from_chars would read as 12. Leading
  // spaces and a plus sign are refused too, and so is a number out of a double's range.
  return result.ec == std::errc() && result.ptr == end;
}

int sheet_number_read(std::string_view text, double* value) {
  // Fifteen digits are less than 2^53: a double holds them exactly, and
  // std::from_chars, rounding correctly, gives that double.
  if (text.empty() || text.size() > 15) return sheet_number_read_plain(text, value);
  uint64_t whole = 0;
  for (char c : text) {
    // A sign, point or exponent sends the whole text to the plain reader, so "-3" and "1.5" are
    // still read; *value is untouched until then.
    if (c < '0' || c > '9') return sheet_number_read_plain(text, value);
    whole = whole * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = static_cast<double>(whole);
  return 1;
}

std::size_t sheet_characters(std::string_view text) {
  return utf8_characters(text);
}

void sheet_number_text(double value, std::string* out) {
  // Room enough for both extremes: the largest double has 309 digits before the point, the
  // smallest some 324 places after it.
  char digits[400];
  auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
  out->assign(digits, result.ec == std::errc() ? result.ptr : digits);
}

std::string sheet_cell_reference(std::size_t column, uint64_t row) {
  std::string letters;
  // Letters count from 1 with no zero digit, hence the left - 1. Column 27 starts with left 28: 27
  // % 26 is 1, giving B, then 27 / 26 leaves 1, giving A, so "AB".
  for (std::size_t left = column + 1; left > 0; left = (left - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (left - 1) % 26));
  return letters + std::to_string(row);
}

void sheet_rows_init(SheetRows* rows, SheetRowHandler on_row, void* data,
                     const SheetOptions& options, SheetOutcome* outcome) {
  rows->on_row = on_row;
  rows->data = data;
  rows->cell_limit =
      options.cell_limit < kSheetCellBytesLimit ? options.cell_limit : kSheetCellBytesLimit;
  rows->sheet.clear();
  rows->cells.clear();
  rows->copy_of.clear();
  rows->texts.clear();
  rows->texts_used = 0;
  rows->number = 0;
  rows->width = 0;
  rows->work = 0;
  rows->earned = kSheetWorkBase;
  rows->read_before = 0;
  rows->formats.clear();
  // Cleared together with the map, since last_format points into it.
  rows->last_code = nullptr;
  rows->last_format = nullptr;
  rows->stopped = false;
  rows->go = SheetGo::on;
  rows->outcome = outcome;
}

void sheet_rows_sheet(SheetRows* rows, std::string_view name) {
  rows->sheet.assign(name);
  rows->outcome->sheet.assign(name);
  rows->number = 0;
  rows->width = 0;
  rows->texts_used = 0;
  // A stop by a limit, or a handler's stop, outlasts the change of sheet. work is not reset
  // either, so the sheets of a file share one budget.
  if (rows->go == SheetGo::next_sheet) {
    rows->go = SheetGo::on;
    rows->stopped = false;
  }
}

void sheet_rows_earn(SheetRows* rows, uint64_t bytes) {
  // Sets the total rather than adding to it, so bytes must be the running count for the sheet.
  // With 1,000 read before and 500 now, 16 * 1,500 = 24,000 is earned above the base.
  rows->earned = kSheetWorkBase + kSheetWorkPerByte * (rows->read_before + bytes);
}

int sheet_rows_stop(SheetRows* rows, std::string text) {
  // The first reason is kept, and a stop the handler asked for is not turned into a failure.
  if (rows->stopped) return 0;
  rows->stopped = true;
  rows->outcome->whole = 0;
  // An empty row's repeat count can push number up to UINT64_MAX, which would turn negative in a
  // 64-bit long.
  constexpr uint64_t kFarthest = uint64_t{1} << 40;
  rows->outcome->row = static_cast<long>(rows->number < kFarthest ? rows->number : kFarthest);
  rows->outcome->text = std::move(text);
  return 0;
}

int sheet_file_failure(SheetOutcome* outcome, std::string text) {
  outcome->whole = 0;
  outcome->row = 0;
  outcome->text = std::move(text);
  return 0;
}

// Unlike sheet_rows_stop, this replaces a reason already recorded and leaves rows->stopped as it
// was.
int sheet_rows_fail(SheetRows* rows, std::string text) {
  return sheet_file_failure(rows->outcome, std::move(text));
}

int sheet_rows_start(SheetRows* rows, uint64_t number) {
  if (rows->stopped) return 0;
  rows->number = number;
  rows->width = 0;
  rows->texts_used = 0;
  return 1;
}

int sheet_rows_cell(SheetRows* rows, uint64_t column, uint64_t repeat, const SheetCell& cell,
                    bool lasting) {
  if (rows->stopped) return 0;
  // Returns before the limits are tested, so empty cells repeated far past the last column are no
  // error.
  if (cell.kind == SheetCellKind::empty && cell.issue == SheetIssue::none) return 1;
  // Written as a subtraction because column + repeat could overflow. At column 998 a repeat of 2
  // fits and 3 does not.
  if (column >= kSheetColumnsLimit || repeat > kSheetColumnsLimit - column)
    return sheet_rows_stop(rows, too_wide_text());
  if (rows->number > kSheetRowsLimit) return sheet_rows_stop(rows, too_low_text());
  if (cell.length > kSheetCellBytesLimit)
    return sheet_rows_stop(rows, text_format(_("a cell of more than %zu bytes, which no column "
                                               "can hold; the rest was not read"),
                                             kSheetCellBytesLimit));
  std::size_t begin = static_cast<std::size_t>(column);
  std::size_t end = static_cast<std::size_t>(column + repeat);
  if (rows->cells.size() < end) {
    rows->cells.resize(end);
    rows->copy_of.resize(end);
  }
  // Cells between the last one and this one are empty.
  for (std::size_t at = rows->width; at < begin; ++at) {
    rows->cells[at] = sheet_cell_empty();
    rows->copy_of[at] = -1;
  }
  SheetCell placed = cell;
  int32_t copy = -1;
  if (placed.issue != SheetIssue::none) {
    placed.shown = {};
  } else if (placed.length > rows->cell_limit &&
             (placed.kind == SheetCellKind::text || placed.length > kNumberTextLongest)) {
    // Refused by its length: its text is never looked at again. (A number
    // shown as this layer writes it is not: a column of numbers takes its
    // value, and its text is short work.)
    placed.issue = SheetIssue::too_long;
    placed.shown = {};
  } else if (!lasting && !placed.shown.empty()) {
    // The copy is noted by index, as growing texts can move its strings and leave views dangling.
    // Repeated cells share one copy.
    if (rows->texts.size() <= rows->texts_used) rows->texts.resize(rows->texts_used + 1);
    rows->texts[rows->texts_used].assign(placed.shown);
    copy = static_cast<int32_t>(rows->texts_used++);
  }
  for (std::size_t at = begin; at < end; ++at) {
    rows->cells[at] = placed;
    rows->copy_of[at] = copy;
  }
  if (end > rows->width) rows->width = end;
  return 1;
}

int sheet_rows_end(SheetRows* rows, uint64_t repeat) {
  if (rows->stopped) return 0;
  uint64_t first = rows->number;
  // An empty row, however often repeated, is only counted.
  if (rows->width == 0) {
    // A sum that overflows is held at UINT64_MAX instead of wrapping round to a low row number.
    rows->number = first + repeat > first ? first + repeat : UINT64_MAX;
    return 1;
  }
  if (repeat == 0) repeat = 1;
  // Tests the whole repeat before a row is handed over, again without adding: from row 1,048,575 a
  // repeat of 2 fits and 3 does not.
  if (first > kSheetRowsLimit || repeat - 1 > kSheetRowsLimit - first)
    return sheet_rows_stop(rows, too_low_text());
  // Empty cells within the width are charged too: three cells with 10 bytes of text between them
  // cost 3 * 32 + 10 = 106 for each repeat.
  uint64_t cost = kSheetWorkPerCell * rows->width;
  for (std::size_t at = 0; at < rows->width; ++at) {
    SheetCell& cell = rows->cells[at];
    // texts no longer grows for this row, so views into it can now be set; until here shown may
    // still point at the reader's own buffer.
    if (rows->copy_of[at] >= 0)
      cell.shown = rows->texts[static_cast<std::size_t>(rows->copy_of[at])];
    cost += cell.shown.size();
  }
  SheetRow row{first, rows->sheet, rows->cells.data(), rows->width};
  for (uint64_t k = 0; k < repeat; ++k) {
    // Set before the budget test so that a stop reports this row, which is charged first and not
    // handed over when the budget is exceeded.
    rows->number = first + k;
    rows->work += cost;
    if (rows->work > rows->earned)
      return sheet_rows_stop(rows, _("more cells repeated or shared than a file of its size may "
                                     "hand over; the rest was not read"));
    row.number = first + k;
    SheetGo go = rows->on_row(row, rows->data);
    // outcome is left alone, so a reading the handler ends does not count as failed.
    if (go != SheetGo::on) {
      rows->go = go;
      rows->stopped = true;
      return 0;
    }
  }
  rows->number = first + repeat;
  rows->width = 0;
  rows->texts_used = 0;
  return 1;
}

int sheet_rows_finish(SheetRows* rows) {
  if (rows->stopped) return 0;
  // The pointer is passed along, but with a count of 0 there is no cell to read.
  SheetRow end{0, rows->sheet, rows->cells.data(), 0};
  SheetGo go = rows->on_row(end, rows->data);
  if (go == SheetGo::on) return 1;
  rows->go = go;
  rows->stopped = true;
  return 0;
}
