#include "companions/import_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "companions/escaped_text.h"
#include "companions/field_rule.h"
#include "encoding/convert.h"
#include "encoding/text_rules.h"
#include "words/messages.h"
#include "sheet/sheet_reader.h"
#include "words/whole_number.h"

namespace {

// The columns left out that the note about them names, at most.
constexpr std::size_t kIgnoredNamed = 10;

// The errors are kept in full until there are this many, then cut back to
// the earliest: a file of bad rows is not kept in memory twice.
constexpr std::size_t kErrorsKept = 4096;

// What a field holds, shown in a message: at most this many bytes of it,
// cut where a UTF-8 character starts.
constexpr std::size_t kShownBytes = 40;

// The parts one after the other. (Built by appending: GCC 12 warns falsely,
// -Wrestrict, on chains of string operator+.)
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  return text;
}

std::string shown(std::string_view field) {
  if (field.size() <= kShownBytes) return std::string(field);
  std::size_t cut = kShownBytes;
  while (cut > 0 && utf8_continuation(static_cast<unsigned char>(field[cut]))) --cut;
  return joined({field.substr(0, cut), "..."});
}

// The field as a message shows it: its control bytes escaped (a NUL among
// them, which would end the text formatted into a message), cut. The
// message puts the quotes of its language around it.
std::string quoted(std::string_view field) {
  return text_escaped(shown(field), EscapeAs::utf8);
}

std::size_t column_of(const ImportColumns& columns, BookField field) {
  return columns.at[static_cast<std::size_t>(field)] + 1;
}

// A row's number as the sheet layer takes it.
uint64_t row_number_of(long line) {
  return static_cast<uint64_t>(line);
}
uint64_t row_number(const CsvRow& row) {
  return row_number_of(row.line);
}

// Another row, named for a message as the file names its rows.
std::string row_named(const ImportErrors& errors, long line) {
  return errors.in_sheet ? text_format(_("row %ld"), line) : text_format(_("line %ld"), line);
}

// Another cell of the header's row, named so too.
std::string cell_named(const ImportErrors& errors, long line, std::size_t column) {
  return errors.in_sheet ? sheet_cell_reference(column - 1, row_number_of(line))
                         : text_format(_("column %zu"), column);
}

// A signed decimal number that fits in 32 bits, with nothing around it.
int read_number(std::string_view field, long line, std::size_t column, const char* name,
                int32_t* value, ImportErrors* errors) {
  switch (whole_number_read(field, value)) {
    case WholeNumberText::number: return 1;
    case WholeNumberText::not_number:
      import_errors_add(
          errors, line, column, name,
          text_format(_("\"%s\" is not a whole number; type it as digits alone, such as 1013"),
                      quoted(field).c_str()));
      return 0;
    case WholeNumberText::out_of_range:
      import_errors_add(
          errors, line, column, name,
          text_format(_("%s is out of range (-2147483648 to 2147483647); give a number within it"),
                      quoted(field).c_str()));
      return 0;
  }
  return 0;
}

// Why a field may not hold the character `c` (below U+00A0), the field
// shown.
std::string refused_text(std::string_view field, int c) {
  const std::string shown_field = quoted(field);
  const char* text = shown_field.c_str();
  switch (c) {
    case '\0':
      return text_format(_("\"%s\" holds a NUL character, which no field can keep; take it out"),
                         text);
    case ' ':
      return text_format(
          _("\"%s\" holds a blank, which ends a word typed at the console: no query finds it; "
            "take the blank out"),
          text);
    case '\t':
      return text_format(
          _("\"%s\" holds a tab, which ends a word typed at the console: no query finds it; "
            "take the tab out"),
          text);
    case '\r':
    case '\n':
      return text_format(_("\"%s\" holds a line break, which ends a word typed at the "
                           "console: no query finds it; take the line break out"),
                         text);
    default: break;
  }
  char code[16];  // "U+" and up to eight hex digits, should c ever be larger
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return text_format(
      _("\"%s\" holds the control character %s, which no field may hold; take it out"), text, code);
}

// Whether the text is a date with its day, year first, as spreadsheets
// write dates (1980-01-15, 1980/1/15): its year and month.
bool full_date(std::string_view text, int* year, int* month) {
  int parts[3] = {0, 0, 0};
  std::size_t digits[3] = {0, 0, 0};
  std::size_t part = 0;
  char separator = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (digits[part] == 4) return false;
      parts[part] = parts[part] * 10 + (c - '0');
      digits[part] += 1;
    } else if ((c == '-' || c == '/') && part < 2 && digits[part] > 0 &&
               (separator == 0 || separator == c)) {
      separator = c;
      part += 1;
    } else {
      return false;
    }
  }
  if (part != 2 || digits[0] != 4 || digits[1] > 2 || digits[2] == 0 || digits[2] > 2) return false;
  if (parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31) return false;
  *year = parts[0];
  *month = parts[1];
  return true;
}

// What is wrong with a text, the first of its faults.
std::string text_fault_text(std::string_view field, const FieldText& text,
                            const BookFieldInfo& info) {
  if (text.faults & kFieldUndecodable)
    return text_format(_("\"%s\" is not valid UTF-8; save the file again as UTF-8 text"),
                       quoted(field).c_str());
  if (text.faults & kFieldRefused) return refused_text(field, text.refused);
  const std::size_t room = field_text_room(info);
  // A date written out in full, as a spreadsheet saves a date cell as text.
  int year = 0;
  int month = 0;
  if (info.field == BookField::pub_date && full_date(field, &year, &month)) {
    char form[32];
    std::snprintf(form, sizeof form, "%d.%02d", year, month);
    return text_format(_("\"%s\" is a whole date; at most %zu bytes fit: write it as the "
                         "catalogue does, year and month, %s"),
                       quoted(field).c_str(), room, form);
  }
  // A Chinese character takes two bytes.
  return text_format(ngettext("\"%s\" is %zu character (%zu bytes); at most %zu bytes fit "
                              "(%zu Chinese characters); shorten it",
                              "\"%s\" is %zu characters (%zu bytes); at most %zu bytes fit "
                              "(%zu Chinese characters); shorten it",
                              text.characters),
                     quoted(field).c_str(), text.characters, text.bytes, room, room / 2);
}

// A text field: converted, checked against what a field may hold, copied
// into a field that is zeros.
int read_text(std::string_view field, long line, std::size_t column, const BookFieldInfo& info,
              char* out, std::string* converted, ImportErrors* errors) {
  // Most fields convert straight into the record: the other way below is
  // taken by those that do not, and gives every message.
  std::size_t length = 0;
  if (encoding_from_utf8_fits(field.data(), field.size(), out, field_text_room(info), &length))
    return 1;
  std::memset(out, 0, info.width);
  const FieldText text = field_text_from_utf8(field, info, converted);
  if (text.faults != kFieldFine) {
    import_errors_add(errors, line, column, info.name, text_fault_text(field, text, info));
    return 0;
  }
  std::memcpy(out, converted->data(), converted->size());
  return 1;
}

}  // namespace

void import_errors_add(ImportErrors* errors, long line, std::size_t column, const char* column_name,
                       std::string text) {
  errors->count += 1;
  errors->earliest.push_back(ImportError{line, column, column_name, std::move(text)});
  if (errors->earliest.size() >= kErrorsKept) import_errors_settle(errors);
}

void import_errors_settle(ImportErrors* errors) {
  // On one line, errors about the whole row come after those of its columns.
  auto column_key = [](const ImportError& error) {
    return error.column == 0 ? static_cast<std::size_t>(-1) : error.column;
  };
  std::stable_sort(errors->earliest.begin(), errors->earliest.end(),
                   [&](const ImportError& a, const ImportError& b) {
                     return a.line != b.line ? a.line < b.line : column_key(a) < column_key(b);
                   });
  if (errors->earliest.size() > kErrorsShown) errors->earliest.resize(kErrorsShown);
}

int import_columns_read(ImportColumns* columns, const CsvRow& header, ImportErrors* errors) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::fill(columns->at, columns->at + kBookFieldCount, kNone);
  columns->count = header.count;
  columns->line = header.line;
  columns->ignored.clear();
  columns->ignored_count = 0;
  std::size_t before = errors->count;
  for (std::size_t i = 0; i < header.count; ++i) {
    std::string_view name = header.fields[i];
    if (book_field_name_core(name).empty()) continue;  // a column without a name
    const int field = book_field_of_header(name);
    if (field < 0) {
      // The first few are named; a header of a thousand names is not.
      if (columns->ignored_count < kIgnoredNamed) {
        if (!columns->ignored.empty()) columns->ignored += _(", ");
        columns->ignored += text_format(_("\"%s\" (%s)"), quoted(name).c_str(),
                                        cell_named(*errors, header.line, i + 1).c_str());
      } else if (columns->ignored_count == kIgnoredNamed) {
        columns->ignored += _(" and more");
      }
      ++columns->ignored_count;
    } else if (const std::size_t at = static_cast<std::size_t>(field); columns->at[at] != kNone) {
      import_errors_add(
          errors, header.line, i + 1, nullptr,
          text_format(
              _("\"%s\" is column %s again (first in %s); take one of them out or rename it"),
              quoted(name).c_str(), kBookFields[at].name,
              cell_named(*errors, header.line, columns->at[at] + 1).c_str()));
    } else {
      columns->at[at] = i;
    }
  }
  for (std::size_t field = 0; field < kBookFieldCount; ++field)
    if (columns->at[field] == kNone)
      import_errors_add(
          errors, header.line, 0, nullptr,
          text_format(_("no column %s; add it to the header row"), kBookFields[field].name));
  return errors->count == before;
}

std::size_t import_row_names_columns(const CsvRow& row) {
  bool named[kBookFieldCount] = {};
  std::size_t count = 0;
  for (std::size_t i = 0; i < row.count; ++i) {
    const int field = book_field_of_header(row.fields[i]);
    if (field >= 0 && !named[field]) {
      named[field] = true;
      ++count;
    }
  }
  return count;
}

int import_row_is_blank(const ImportColumns& columns, const CsvRow& row) {
  for (std::size_t at : columns.at)
    if (at < row.count && !row.fields[at].empty()) return 0;
  return 1;
}

int import_row_read(const ImportColumns& columns, const CsvRow& row, BookRecord* record,
                    ImportErrors* errors) {
  // A sheet's row ends at its last cell that holds something; CSV's rows
  // all have the header's fields.
  if (errors->in_sheet && row.count > columns.count) {
    import_errors_add(
        errors, row.line, 0, nullptr,
        text_format(_("a cell in %s, beyond the header's last, %s: name its "
                      "column in the header, or empty it"),
                    sheet_cell_reference(row.count - 1, row_number(row)).c_str(),
                    sheet_cell_reference(columns.count - 1, row_number_of(columns.line)).c_str()));
    return 0;
  }
  if (row.count != columns.count && !errors->in_sheet) {
    import_errors_add(errors, row.line, 0, nullptr,
                      text_format(ngettext("%zu field, the header has %zu; put in quotes each "
                                           "field that holds the separator",
                                           "%zu fields, the header has %zu; put in quotes "
                                           "each field that holds the separator",
                                           row.count),
                                  row.count, columns.count));
    return 0;
  }
  std::memset(record, 0, sizeof *record);
  static std::string converted;  // one text converted at a time, its room kept from row to row
  int ok = 1;
  for (const BookFieldInfo& field : kBookFields) {
    std::size_t at = columns.at[static_cast<std::size_t>(field.field)];
    const std::string_view cell = at < row.count ? std::string_view(row.fields[at]) : "";
    if (!field.number) {
      ok &= read_text(cell, row.line, at + 1, field, book_field_text(record, field), &converted,
                      errors);
      continue;
    }
    int32_t* value = book_field_number(record, field);
    int read = read_number(cell, row.line, at + 1, field.name, value, errors);
    if (read && !field_number_allowed(field, *value)) {
      // The console's entry would take it as the way out, again and again.
      import_errors_add(
          errors, row.line, at + 1, field.name,
          _("0 is refused: the console's entry takes a 0 typed there as its way out; give the "
            "book another number"));
      read = 0;
    }
    ok &= read;
  }
  record->next = nullptr;
  return ok;
}

void import_numbers_check(std::vector<NumberAt>* numbers, const BookList& catalogue,
                          const ImportColumns& columns, ImportErrors* errors) {
  std::vector<int32_t> present;
  present.reserve(static_cast<std::size_t>(catalogue.count));
  for (const BookRecord* record = catalogue.head; record; record = record->next)
    present.push_back(record->reg_no);
  std::sort(present.begin(), present.end());
  auto lower = [](const NumberAt& a, const NumberAt& b) { return a.reg_no < b.reg_no; };
  if (!std::is_sorted(numbers->begin(), numbers->end(), lower))
    std::stable_sort(numbers->begin(), numbers->end(), lower);
  std::size_t column = column_of(columns, BookField::reg_no);
  const char* name = book_field(BookField::reg_no).name;
  std::size_t first = 0;  // the first of the numbers equal to this one, on the earliest line
  for (std::size_t i = 0; i < numbers->size(); ++i) {
    const NumberAt& number = (*numbers)[i];
    if (number.reg_no != (*numbers)[first].reg_no) first = i;
    if (std::binary_search(present.begin(), present.end(), number.reg_no))
      import_errors_add(
          errors, number.line, column, name,
          text_format(_("%d is already in the catalogue; give the book another number, or make the "
                        "file the whole catalogue with --replace"),
                      number.reg_no));
    else if (first != i)
      import_errors_add(
          errors, number.line, column, name,
          text_format(_("%d is also on %s; give one of the two books another number"),
                      number.reg_no, row_named(*errors, (*numbers)[first].line).c_str()));
  }
}

std::string import_error_place(const ImportErrors& errors, const ImportError& error) {
  if (!errors.in_sheet) {
    if (error.column == 0) return text_format(_("line %ld"), error.line);
    if (error.column_name)
      return text_format(_("line %ld, column %zu (%s)"), error.line, error.column,
                         error.column_name);
    return text_format(_("line %ld, column %zu"), error.line, error.column);
  }
  std::string place;
  if (!errors.sheet.empty())
    place = text_format(_("sheet %s, "), text_escaped(errors.sheet, EscapeAs::utf8).c_str());
  if (error.column == 0) return place + text_format(_("row %ld"), error.line);
  place += sheet_cell_reference(error.column - 1, row_number_of(error.line));
  if (error.column_name) place += text_format(_(" (%s)"), error.column_name);
  return place;
}
