#include "companions/field_rule.h"

#include "encoding/convert.h"
#include "encoding/text_rules.h"

namespace {

// Which bytes are refused by themselves (text_blank_or_control_byte), and
// 0xC2, which may start a C1 control (text_utf8_c1): the character policy
// of encoding/text_rules.h as a table, looked up byte by byte.
constexpr unsigned char kRefusedByte = 1;
constexpr unsigned char kMaybeC1 = 2;

constexpr struct ByteKinds {
  unsigned char of[256];
  constexpr ByteKinds() : of() {
    for (int c = 0; c <= 0xFF; ++c) {
      if (text_blank_or_control_byte(static_cast<unsigned char>(c))) of[c] = kRefusedByte;
      if (text_utf8_c1(static_cast<unsigned char>(c), 0x80)) of[c] = kMaybeC1;
    }
  }
} kByteKinds;

}  // namespace

int field_refused_char(const char* utf8, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const unsigned char kind = kByteKinds.of[c];
    if (kind == 0) continue;
    if (kind == kRefusedByte) return c;
    if (i + 1 < size) {
      const unsigned char next = static_cast<unsigned char>(utf8[i + 1]);
      if (text_utf8_c1(c, next)) return next;
    }
  }
  return -1;
}

FieldText field_text_from_utf8(std::string_view utf8, const BookFieldInfo& field,
                               std::string* stored) {
  FieldText text{kFieldFine, field_refused_char(utf8.data(), utf8.size()), 0,
                 utf8_characters(utf8)};
  stored->clear();
  if (!encoding_from_utf8(utf8.data(), utf8.size(), stored)) text.faults |= kFieldUndecodable;
  text.bytes = stored->size();
  if (text.refused >= 0) text.faults |= kFieldRefused;
  if (text.bytes > field_text_room(field)) text.faults |= kFieldTooLong;
  return text;
}

FieldText field_text_stored(std::size_t length, std::string_view utf8, std::size_t undecodable,
                            const BookFieldInfo& field) {
  FieldText text{kFieldFine, field_refused_char(utf8.data(), utf8.size()), length,
                 utf8_characters(utf8)};
  if (undecodable > 0) text.faults |= kFieldUndecodable;
  if (text.refused >= 0) text.faults |= kFieldRefused;
  if (length > field_text_room(field)) text.faults |= kFieldTooLong;
  return text;
}
