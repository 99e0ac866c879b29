/*
 * Walks the bytes once, copying what may be shown and escaping the rest, then has the finished
 * text converted to UTF-8 when it came in the locale's encoding.
 */
#include "companions/escaped_text.h"

#include <cstddef>
#include <cstdint>

#include "encoding/system_encoding.h"
#include "encoding/text_rules.h"
#include "words/messages.h"

std::string text_escaped(std::string_view bytes, EscapeAs as) {
  const bool utf8 = as == EscapeAs::utf8 || system_encoding_names() == ConsoleEncoding::utf8;
  std::string out;
  // Enough when nothing is escaped; each escaped byte takes four characters, so the string may
  // still grow.
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const unsigned char byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80 || !utf8) {
      if (text_control_byte(byte))
        text_escape_append(&out, byte);
      else
        out.push_back(static_cast<char>(byte));
      ++at;
      continue;
    }
    std::uint32_t code = 0;
    std::size_t length = utf8_read(reinterpret_cast<const unsigned char*>(bytes.data()) + at,
                                   bytes.size() - at, &code);
    // An invalid byte is escaped alone and reading resumes at the next one, so E4 B8 41 gives
    // \xe4\xb8A; U+0085, read whole, gives \xc2\x85.
    if (length == 0 || text_control(code)) {
      // No character, or a C1 control: each of its bytes escaped.
      std::size_t end = length == 0 ? at + 1 : at + length;
      // This loop also moves the position on, so nothing is added to it afterwards.
      for (; at < end; ++at) text_escape_append(&out, static_cast<unsigned char>(bytes[at]));
      continue;
    }
    out.append(bytes.substr(at, length));
    at += length;
  }
  // Messages are made in UTF-8 (words/messages.h).
  return as == EscapeAs::locale ? messages_from_locale(out) : out;
}
