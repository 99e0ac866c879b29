#include "companions/escaped_text.h"

#include <cstddef>

#include "encoding/locale.h"
#include "platform/messages.h"

namespace {

void put_escaped(std::string* out, unsigned char byte) {
  static const char kDigits[] = "0123456789abcdef";
  out->append("\\x");
  out->push_back(kDigits[byte >> 4]);
  out->push_back(kDigits[byte & 0x0F]);
}

bool is_control(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

// The length of the valid UTF-8 character at bytes[at] of two bytes or
// more, and its code point; 0 when there is none (RFC 3629: no overlong
// form, no surrogate, nothing above U+10FFFF).
std::size_t utf8_character(std::string_view bytes, std::size_t at, char32_t* code) {
  const unsigned char lead = static_cast<unsigned char>(bytes[at]);
  std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || bytes.size() - at < length) return 0;
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(bytes[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = value << 6 | (next & 0x3F);
  }
  static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
  *code = value;
  return length;
}

}  // namespace

std::string text_escaped(std::string_view bytes, EscapeAs as) {
  const bool utf8 = as == EscapeAs::utf8 || encoding_detect() == ConsoleEncoding::utf8;
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const unsigned char byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80 || !utf8) {
      if (is_control(byte))
        put_escaped(&out, byte);
      else
        out.push_back(static_cast<char>(byte));
      ++at;
      continue;
    }
    char32_t code = 0;
    std::size_t length = utf8_character(bytes, at, &code);
    if (length == 0 || code <= 0x9F) {
      // No character, or a C1 control: each of its bytes escaped.
      std::size_t end = length == 0 ? at + 1 : at + length;
      for (; at < end; ++at) put_escaped(&out, static_cast<unsigned char>(bytes[at]));
      continue;
    }
    out.append(bytes.substr(at, length));
    at += length;
  }
  // Messages are made in UTF-8 (platform/messages.h).
  return as == EscapeAs::locale ? messages_from_locale(out) : out;
}
