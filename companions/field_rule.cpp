/*
 * Looks at one text field for undecodable bytes, refused characters and excess length, and gathers
 * what it finds as bits, so one text can show several faults. Refused characters are sought in the
 * UTF-8 form, but length is measured in the catalogue's encoding.
 */
#include "companions/field_rule.h"

#include "encoding/convert.h"
#include "encoding/text_rules.h"
#include "encoding/utf8.h"

int field_refused_char(const char* utf8, std::size_t size) {
  // Most texts hold no byte to look at twice: one pass without a branch
  // tells so.
  unsigned char kinds = 0;
  for (std::size_t i = 0; i < size; ++i)
    kinds |= kFieldByteKinds.of[static_cast<unsigned char>(utf8[i])];
  if (kinds == 0) return -1;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const unsigned char kind = kFieldByteKinds.of[c];
    if (kind == 0) continue;
    if (kind == kFieldRefusedByte) return c;
    // 0xC2 also starts ordinary characters: C2 A9 is passed over, while C2 85 returns 0x85, the
    // second byte being the code point itself.
    if (i + 1 < size) {
      const unsigned char next = static_cast<unsigned char>(utf8[i + 1]);
      if (text_utf8_c1(c, next)) return next;
    }
  }
  return -1;
}

FieldText field_text_from_utf8(std::string_view utf8, const BookFieldInfo& field,
                               std::string* stored) {
  FieldText text{kFieldFine, field_refused_char(utf8.data(), utf8.size()), 0, 0};
  stored->clear();
  if (!encoding_from_utf8(utf8.data(), utf8.size(), stored)) text.faults |= kFieldUndecodable;
  // Measured even after a failed conversion, so the length check still runs.
  text.bytes = stored->size();
  if (text.refused >= 0) text.faults |= kFieldRefused;
  if (text.bytes > field_text_room(field)) {
    text.faults |= kFieldTooLong;
    text.characters = utf8_characters(utf8);
  }
  return text;
}

FieldText field_text_stored(std::size_t length, std::string_view utf8, std::size_t undecodable,
                            const BookFieldInfo& field) {
  FieldText text{kFieldFine, field_refused_char(utf8.data(), utf8.size()), length, 0};
  if (undecodable > 0) text.faults |= kFieldUndecodable;
  if (text.refused >= 0) text.faults |= kFieldRefused;
  // Without a NUL, length equals the width, one more than the room, and so counts as too long.
  if (length > field_text_room(field)) {
    text.faults |= kFieldTooLong;
    text.characters = utf8_characters(utf8);
  }
  return text;
}
