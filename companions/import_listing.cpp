#include "companions/import_listing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "companions/escaped_text.h"
#include "encoding/convert.h"
#include "encoding/utf8.h"
#include "words/messages.h"
#include "store/book_fields.h"

namespace {

// A text field as a message shows it: UTF-8, each byte that decodes to
// nothing as U+FFFD, controls escaped.
std::string field_shown(const BookRecord& record, const BookFieldInfo& field) {
  const char* text = book_field_text(record, field);
  std::string utf8;
  (void)encoding_to_utf8(text, strnlen(text, field.width), true, kUtf8Replacement, &utf8);
  return text_escaped(utf8, EscapeAs::utf8);
}

// A field's value in a line: a number as it is, a text in quotes.
std::string value_shown(const BookRecord& record, const BookFieldInfo& field) {
  if (field.number) return std::to_string(*book_field_number(record, field));
  return text_format(_("\"%s\""), field_shown(record, field).c_str());
}

// The book a line is about: its number and title.
std::string book_shown(const BookRecord& record) {
  return text_format(_("%d \"%s\""), record.reg_no,
                     field_shown(record, book_field(BookField::title)).c_str());
}

// What differs between the two records, field by field; empty when nothing
// text.txt stores does.
std::string differences(const BookRecord& old_book, const BookRecord& new_book) {
  std::string text;
  for (const BookFieldInfo& field : kBookFields) {
    const char* old_bytes = reinterpret_cast<const char*>(&old_book) + field.member;
    const char* new_bytes = reinterpret_cast<const char*>(&new_book) + field.member;
    if (std::memcmp(old_bytes, new_bytes, field.width) == 0) continue;
    if (!text.empty()) text += _("; ");
    const std::string old_value = value_shown(old_book, field);
    const std::string new_value = value_shown(new_book, field);
    // The same text with other bytes after its end, which only text.txt
    // kept: the import stores zeros there.
    if (old_value == new_value)
      text +=
          text_format(_("%s %s, without the bytes after its end"), field.name, old_value.c_str());
    else
      text += text_format(_("%s %s → %s"), field.name, old_value.c_str(), new_value.c_str());
  }
  return text;
}

}  // namespace

void import_listing_show(const std::vector<BookChange>& changes, bool all, std::size_t taken) {
  const std::size_t room = kListedChanges - std::min(taken, kListedCells);
  const std::size_t shown = all ? changes.size() : std::min(changes.size(), room);
  for (std::size_t k = 0; k < shown; ++k) {
    const BookChange& change = changes[k];
    if (!change.old_book)
      messages_print(stdout, _("would add %s\n"), book_shown(*change.new_book).c_str());
    else if (!change.new_book)
      messages_print(stdout, _("would remove %s\n"), book_shown(*change.old_book).c_str());
    else
      messages_print(stdout, _("would change %s: %s\n"), book_shown(*change.new_book).c_str(),
                     differences(*change.old_book, *change.new_book).c_str());
  }
  if (shown < changes.size())
    messages_print(
        stdout,
        ngettext("and %zu more change; --all lists every one\n",
                 "and %zu more changes; --all lists every one\n", changes.size() - shown),
        changes.size() - shown);
}

void import_listing_show_cells(const ImportErrors& where, const std::vector<ImportError>& notes,
                               std::size_t count) {
  for (const ImportError& note : notes)
    messages_print(stdout, "%s: %s\n", import_error_place(where, note).c_str(),
                   text_escaped(note.text, EscapeAs::utf8).c_str());
  if (count > notes.size())
    messages_print(stdout,
                   ngettext("and %zu more cell taken from a number or a date; --all lists every "
                            "one\n",
                            "and %zu more cells taken from numbers or dates; --all lists every "
                            "one\n",
                            count - notes.size()),
                   count - notes.size());
}
