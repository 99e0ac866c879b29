// The program's rules for text, in one place that every program and every
// layer asks, the platform's console text included: UTF-8 read and written
// (encoding/utf8.h, which this header brings in: utf8_read, utf8_write and
// where a piece of UTF-8 may be cut), which characters are controls and
// blanks, and how a byte that must not be shown is written in a message
// (\xHH). Constant rules and no state: all of it is in this header, so that
// the layer below the encoding can ask it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "encoding/utf8.h"

// ---- The character policy

// A control character: C0 (U+0000 to U+001F), DEL and C1 (U+0080 to
// U+009F), which a terminal takes as commands (cursor moves, clearing,
// escape sequences) and which the program never shows as they are.
constexpr bool text_control(std::uint32_t code_point) {
  return code_point < 0x20 || code_point == 0x7F || (code_point >= 0x80 && code_point <= 0x9F);
}

// A byte of catalogue text or ASCII that is a control: C0 or DEL. No byte
// of a GBK or GB18030 character after its first is one (they are 0x30 and
// up, never 0x7F), so such text can be told byte by byte.
// Spelt out, so that the compiler can test many bytes at a time (the
// listing shows a field through it); the same as text_control below 0x80
// (checked here).
constexpr bool text_control_byte(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

constexpr bool text_control_bytes_follow_the_rule() {
  for (unsigned byte = 0; byte < 0x100; ++byte)
    if (text_control_byte(static_cast<unsigned char>(byte)) != (byte < 0x80 && text_control(byte)))
      return false;
  return true;
}
static_assert(text_control_bytes_follow_the_rule(), "text_control_byte is not text_control");

// A control byte or the blank: what no word typed at the console holds, so
// what no field the console can find holds either.
constexpr bool text_blank_or_control_byte(unsigned char byte) {
  return byte == ' ' || text_control_byte(byte);
}

// Whether two bytes of UTF-8 are a C1 control: C2 80 to C2 9F, the only
// way UTF-8 writes them (C2 xx is U+00xx).
constexpr bool text_utf8_c1(unsigned char lead, unsigned char next) {
  return lead == 0xC2 && utf8_continuation(next) && text_control(next);
}

// ---- The escape

// A byte as a message shows one it must not show as it is: \xHH, in lower
// case (\x00, \x1b, \xff). Appended to *out.
inline void text_escape_append(std::string* out, unsigned char byte) {
  constexpr char kDigits[] = "0123456789abcdef";
  const char escaped[4] = {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0x0F]};
  out->append(escaped, sizeof escaped);
}
