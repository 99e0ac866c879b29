/*
 * Turns one spreadsheet cell into the text of its field, or into a refusal that says what to
 * change in the spreadsheet. import_cell_take tries the cases in a fixed order, refusals for
 * length and unreadable cells first, then the columns that read a typed value, and leaves the rest
 * to take_shown. The result is a view either of the cell's own text or of the caller's string, so
 * it lasts only until that string is next written. Text passes through unchecked here; whether it
 * suits its field is decided later, when the row is read.
 */
#include "companions/import_cell.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "words/messages.h"

namespace {

// A whole number as digits, or the shortest decimal that reads back as it.
void number_digits(double value, std::string* text) {
  // Not-a-number, infinity and huge values fail the first test and go to the other branch, so the
  // fixed form, at most 301 characters with its sign, fits in the buffer.
  if (std::fabs(value) < 1e300 && value == std::floor(value)) {
    char digits[400];
    // A negative zero equals 0 and becomes 0.0 here, else it would be written "-0".
    auto result = std::to_chars(digits, digits + sizeof digits, value == 0 ? 0.0 : value,
                                std::chars_format::fixed);
    text->assign(digits, result.ptr);
  } else {
    sheet_number_text(value, text);
  }
}

// The number a shown text stands for: its digits, point and sign, the rest
// (a currency's sign, thousands' separators, a percent sign) left out; a
// percent read as a fraction. 0 when it holds no digit.
int shown_number(std::string_view shown, bool percent, double* value) {
  std::string digits;
  bool any = false;
  for (char c : shown) {
    if (c >= '0' && c <= '9') any = true;
    // "1,234.50" leaves "1234.50", and "12.5%" leaves "12.5", which is returned as 0.125.
    if ((c >= '0' && c <= '9') || c == '.' || c == '-') digits.push_back(c);
  }
  if (!any) return 0;
  double read = 0;
  auto result = std::from_chars(digits.data(), digits.data() + digits.size(), read);
  // Characters kept in an order that starts no number, such as "--5", end here with *value
  // untouched.
  if (result.ec != std::errc()) return 0;
  *value = percent ? read / 100 : read;
  return 1;
}

// What a cell's kind and format are called in a note.
const char* kind_words(const SheetCell& cell) {
  if (cell.kind == SheetCellKind::date) return _("the date cell");
  switch (cell.format) {
    case SheetFormat::currency: return _("the currency cell");
    case SheetFormat::percent: return _("the percent cell");
    default: break;
  }
  return _("the number cell");
}

// A number or date cell in a text column, taken as shown.
CellTaken take_shown(const SheetCell& cell, const BookFieldInfo* field,
                     std::string_view* field_text) {
  CellTaken taken;
  *field_text = cell.shown;
  // A view need not end in a NUL, which %s relies on, hence the copy.
  const std::string shown(cell.shown);
  taken.note = text_format(_("%s taken as shown, \"%s\""), kind_words(cell), shown.c_str());
  // The digit comparison below is for numbers only; a date is done once noted.
  if (cell.kind != SheetCellKind::number) return taken;
  // A general number drops the zeros at its end: a month of October shows
  // as 1999.1.
  if (cell.format == SheetFormat::general && field && field->field == BookField::pub_date &&
      shown.size() == 6 && shown[4] == '.') {
    taken.note += text_format(
        _("; if it stands for %s0, make the cell text and type %s0 again (a number keeps no "
          "zero at its end)"),
        shown.c_str(), shown.c_str());
    return taken;
  }
  double value = 0;
  // Compares what is shown with what is held, the tolerance relative above 1 and absolute below
  // it: 12.345 shown as 12.35 differs by 0.005 and is noted, while rounding in the last binary
  // digits is not.
  if (cell.format != SheetFormat::general &&
      shown_number(cell.shown, cell.format == SheetFormat::percent, &value) &&
      std::fabs(value - cell.value) > 1e-9 * std::fmax(1, std::fabs(cell.value))) {
    std::string held;
    sheet_number_text(cell.value, &held);
    taken.note += text_format(
        _("; the cell holds %s, which its format shows with fewer digits: widen the format, or "
          "make the cell text, if those digits count"),
        held.c_str());
  }
  return taken;
}

}  // namespace

std::size_t import_cell_limit() {
  std::size_t widest = 0;
  for (const BookFieldInfo& field : kBookFields)
    if (!field.number && field.width - 1 > widest) widest = field.width - 1;
  // Pairs of bytes grow to three and an odd byte left over counts as one: 41 bytes give 20 * 3 + 1
  // = 61.
  return widest / 2 * 3 + widest % 2;
}

CellTaken import_cell_take(const SheetCell& cell, const BookFieldInfo* field, std::string* text,
                           std::string_view* field_text) {
  CellTaken taken;
  *field_text = cell.shown;
  if (cell.issue == SheetIssue::too_long) {
    taken.refusal =
        text_format(_("%zu characters (%zu bytes), longer than any column holds; shorten it"),
                    cell.characters, cell.length);
    return taken;
  }
  if (cell.issue != SheetIssue::none) {
    taken.refusal = sheet_issue_text(cell);
    return taken;
  }
  // Without a field this is false, so a number cell is then taken as shown.
  const bool number = field && field->number;
  if (cell.kind == SheetCellKind::date && number) {
    taken.refusal = text_format(
        _("a date cell, which is no number: type the %s as digits in a cell of the General "
          "format"),
        field->name);
    return taken;
  }
  if (cell.kind == SheetCellKind::number && number) {
    // Takes the value, not the shown text, so 1013 displayed as "1,013" still gives "1013". A
    // fraction such as 12.5 is passed on as it is, and the row's own check refuses it.
    number_digits(cell.value, text);
    *field_text = *text;
    return taken;
  }
  // Must come before the test for an empty shown text: year and month come from the cell's date,
  // so a date with no text saved is still accepted in this column.
  if (cell.kind == SheetCellKind::date && field && field->field == BookField::pub_date) {
    char form[32];
    std::snprintf(form, sizeof form, "%d.%02d", cell.year, cell.month);
    text->assign(form);
    *field_text = *text;
    taken.note = text_format(_("the date %d-%02d-%02d taken as \"%s\""), cell.year, cell.month,
                             cell.day, form);
    return taken;
  }
  // Text cells leave here with no note, also those in a number column.
  if (cell.kind != SheetCellKind::number && cell.kind != SheetCellKind::date) return taken;
  if (cell.shown.empty()) {
    if (cell.kind == SheetCellKind::date)
      taken.refusal =
          _("a date cell, whose text this file does not save: type the text again with an "
            "apostrophe before it ('1999-10-01), which keeps it text");
    else if (!cell.format_code.empty())
      taken.refusal = text_format(
          _("a number in the format \"%s\", which this import does not show: type the text "
            "again with an apostrophe before it, which keeps it text"),
          std::string(cell.format_code).c_str());
    else
      taken.refusal =
          _("a number in a format of the spreadsheet's own, which this import does not show: "
            "type the text again with an apostrophe before it, which keeps it text");
    return taken;
  }
  return take_shown(cell, field, field_text);
}
