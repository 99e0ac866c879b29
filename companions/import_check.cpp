#include "companions/import_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "companions/escaped_text.h"
#include "encoding/convert.h"
#include "platform/messages.h"
#include "words/whole_number.h"

namespace {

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
  while (cut > 0 && (static_cast<unsigned char>(field[cut]) & 0xC0) == 0x80) --cut;
  return joined({field.substr(0, cut), "..."});
}

// Quoted, with its control bytes escaped (a NUL among them, which would
// end the text formatted into a message).
std::string quoted(std::string_view field) {
  return joined({"\"", text_escaped(shown(field), EscapeAs::utf8), "\""});
}

std::size_t column_of(const ImportColumns& columns, BookField field) {
  return columns.at[static_cast<std::size_t>(field)] + 1;
}

// A signed decimal number that fits in 32 bits, with nothing around it.
int read_number(std::string_view field, long line, std::size_t column, const char* name,
                int32_t* value, ImportErrors* errors) {
  switch (whole_number_read(field, value)) {
    case WholeNumberText::number: return 1;
    case WholeNumberText::not_number:
      import_errors_add(errors, line, column, name,
                        messages_format(_("%s is not a whole number"), quoted(field).c_str()));
      return 0;
    case WholeNumberText::out_of_range:
      import_errors_add(errors, line, column, name,
                        messages_format(_("%s is out of range (-2147483648 to 2147483647)"),
                                        text_escaped(shown(field), EscapeAs::utf8).c_str()));
      return 0;
  }
  return 0;
}

// Whether the field has bytes above ASCII, and the first character of it
// that no field the console can find holds: a blank, a tab, a line break or
// another control character (C0, DEL, or C1 as UTF-8), which end a word
// typed at the console or cannot be typed in one. NUL, which UTF-8 and the
// catalogue's encoding both write as the one byte 0, is among them.
void field_look(std::string_view field, bool* ascii, int* refused) {
  unsigned char high = 0;
  *refused = -1;
  const std::size_t size = field.size();
  for (std::size_t i = 0; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(field[i]);
    high |= c;
    if (*refused >= 0) continue;
    if (c <= ' ' || c == 0x7F) {
      *refused = c;
    } else if (c == 0xC2 && i + 1 < size) {
      unsigned char next = static_cast<unsigned char>(field[i + 1]);
      if (next >= 0x80 && next <= 0x9F) *refused = next;
    }
  }
  *ascii = high < 0x80;
}

// Why a field may not hold the character `c` (below U+00A0).
std::string refused_text(int c) {
  switch (c) {
    case '\0': return _("holds a NUL character, which no field can keep");
    case ' ': return _("holds a blank, which ends a word typed at the console: no query finds it");
    case '\t': return _("holds a tab, which ends a word typed at the console: no query finds it");
    case '\r':
    case '\n':
      return _("holds a line break, which ends a word typed at the console: no query finds it");
    default: break;
  }
  char code[16];  // "U+" and up to eight hex digits, should c ever be larger
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return messages_format(_("holds the control character %s, which no field may hold"), code);
}

// A text field: converted, checked against what the console keeps of a
// typed word (one byte less than the field's width), copied into a field
// that is zeros. ASCII is the same in both encodings and is copied as it is.
int read_text(std::string_view field, long line, std::size_t column, const char* name, char* out,
              std::size_t width, std::string* converted, ImportErrors* errors) {
  // Most fields convert straight into the record: the other way below is
  // taken by those that do not, and gives every message.
  std::size_t length = 0;
  if (encoding_from_utf8_fits(field.data(), field.size(), out, width - 1, &length)) return 1;
  std::memset(out, 0, width);
  std::string_view bytes = field;
  bool ascii = true;
  int refused = -1;
  field_look(field, &ascii, &refused);
  if (!ascii) {
    converted->clear();
    if (!encoding_from_utf8(field.data(), field.size(), converted)) {
      import_errors_add(errors, line, column, name, _("not valid UTF-8"));
      return 0;
    }
    bytes = *converted;
  }
  if (refused >= 0) {
    import_errors_add(errors, line, column, name, refused_text(refused));
    return 0;
  }
  if (bytes.size() > width - 1) {
    import_errors_add(errors, line, column, name,
                      messages_format(_("%zu bytes in the catalogue's encoding, at most %zu fit"),
                                      bytes.size(), width - 1));
    return 0;
  }
  std::memcpy(out, bytes.data(), bytes.size());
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
  std::size_t before = errors->count;
  for (std::size_t i = 0; i < header.count; ++i) {
    std::string_view name = header.fields[i];
    std::size_t field = 0;
    while (field < kBookFieldCount && name != kBookFields[field].name) ++field;
    if (field == kBookFieldCount)
      import_errors_add(errors, header.line, i + 1, nullptr,
                        messages_format(_("unknown column %s"), quoted(name).c_str()));
    else if (columns->at[field] != kNone)
      import_errors_add(errors, header.line, i + 1, nullptr,
                        messages_format(_("column %s again (first in column %zu)"),
                                        kBookFields[field].name, columns->at[field] + 1));
    else
      columns->at[field] = i;
  }
  for (std::size_t field = 0; field < kBookFieldCount; ++field)
    if (columns->at[field] == kNone)
      import_errors_add(errors, header.line, 0, nullptr,
                        messages_format(_("no column %s"), kBookFields[field].name));
  return errors->count == before;
}

int import_row_is_blank(const CsvRow& row) {
  for (std::size_t i = 0; i < row.count; ++i)
    if (!row.fields[i].empty()) return 0;
  return 1;
}

int import_row_read(const ImportColumns& columns, const CsvRow& row, BookRecord* record,
                    ImportErrors* errors) {
  if (row.count != columns.count) {
    import_errors_add(errors, row.line, 0, nullptr,
                      messages_format(ngettext("%zu field, the header has %zu",
                                               "%zu fields, the header has %zu", row.count),
                                      row.count, columns.count));
    return 0;
  }
  std::memset(record, 0, sizeof *record);
  static std::string converted;  // one text converted at a time, its room kept from row to row
  int ok = 1;
  for (const BookFieldInfo& field : kBookFields) {
    std::size_t at = columns.at[static_cast<std::size_t>(field.field)];
    if (!field.number) {
      ok &= read_text(row.fields[at], row.line, at + 1, field.name, book_field_text(record, field),
                      field.width, &converted, errors);
      continue;
    }
    int32_t* value = book_field_number(record, field);
    int read = read_number(row.fields[at], row.line, at + 1, field.name, value, errors);
    if (read && field.field == BookField::reg_no && *value == 0) {
      // The console's entry would take it as the way out, again and again.
      import_errors_add(
          errors, row.line, at + 1, field.name,
          _("0 is refused: the console's entry takes a 0 typed there as its way out"));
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
      import_errors_add(errors, number.line, column, name,
                        messages_format(_("%d is already in the catalogue"), number.reg_no));
    else if (first != i)
      import_errors_add(
          errors, number.line, column, name,
          messages_format(_("%d is also on line %ld"), number.reg_no, (*numbers)[first].line));
  }
}
