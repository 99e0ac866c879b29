// What a field of a record may hold: what the console could have entered and
// can find again. A text of whole characters, no longer than the console
// keeps of a typed word (one byte less than its field), with no blank nor
// control character; a registration number other than 0. The import refuses
// a row by it, the export notes a record by it and the dry run lists by it,
// so the three never disagree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "encoding/text_rules.h"
#include "store/book_fields.h"

// The faults of a text field, as bits; the import names the first of them in
// this order, the export every one it finds.
enum FieldFault : unsigned {
  kFieldFine = 0,
  kFieldUndecodable = 1,  // bytes that are no character
  kFieldRefused = 2,      // a blank or a control character
  kFieldTooLong = 4,      // more bytes than the field keeps
};

// The bytes of UTF-8 text field_refused_char looks at: those refused by
// themselves (text_blank_or_control_byte: C0, the blank, DEL), and 0xC2,
// which may start a C1 control (text_utf8_c1): the character policy of
// encoding/text_rules.h as a table. A text without any of them holds no
// character a field refuses, which a loop over many fields may tell in its
// own pass over the bytes.
constexpr unsigned char kFieldRefusedByte = 1;
constexpr unsigned char kFieldMaybeC1 = 2;
struct FieldByteKinds {
  unsigned char of[256];
  constexpr FieldByteKinds() : of() {
    for (int c = 0; c <= 0xFF; ++c) {
      const unsigned char byte = static_cast<unsigned char>(c);
      if (text_blank_or_control_byte(byte)) of[c] = kFieldRefusedByte;
      if (text_utf8_c1(byte, 0x80)) of[c] = kFieldMaybeC1;
    }
  }
};
inline constexpr FieldByteKinds kFieldByteKinds{};

// The most bytes of the catalogue's encoding a text field keeps.
constexpr std::size_t field_text_room(const BookFieldInfo& field) {
  return field.width - 1;
}

// The first character of the UTF-8 text that no field may hold, as its code
// point: below U+0021 (a blank, a tab, a line break, NUL and every other C0
// control), DEL, or one of U+0080 to U+009F; -1 when there is none. Bytes
// that are no UTF-8 are passed over.
int field_refused_char(const char* utf8, std::size_t size);

// What a text field holds, looked at.
struct FieldText {
  unsigned faults;         // FieldFault bits
  int refused;             // field_refused_char, -1 when none
  std::size_t bytes;       // in the catalogue's encoding
  std::size_t characters;  // of the UTF-8 text, counted only when it is too long
};

// A text from a file (the import): converted from UTF-8 into *stored, the
// catalogue's bytes, and looked at. `stored` keeps its room between calls.
FieldText field_text_from_utf8(std::string_view utf8, const BookFieldInfo& field,
                               std::string* stored);

// A text field as text.txt holds it (the export): its `length` bytes before
// the NUL (the width when there is none), shown as the UTF-8 `utf8` with
// `undecodable` bytes that decode to nothing.
FieldText field_text_stored(std::size_t length, std::string_view utf8, std::size_t undecodable,
                            const BookFieldInfo& field);

// Whether `value` may be the number field's: a registration number is never
// 0, which the console's entry takes as its way out.
constexpr bool field_number_allowed(const BookFieldInfo& field, int32_t value) {
  return !(field.field == BookField::reg_no && value == 0);
}
