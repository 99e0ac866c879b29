/*
 * Both directions branch on one variable: passthrough appends the bytes as they are, any other
 * value sends them through the converters.
 */
#include "console/console_encoding.h"

#include <cstring>
#include <unordered_map>

#include "encoding/convert.h"
#include "encoding/text_rules.h"

namespace {

ConsoleEncoding console_encoding = ConsoleEncoding::passthrough;

}  // namespace

void console_encoding_init(ConsoleEncoding encoding) {
  console_encoding = encoding;
}

ConsoleEncoding console_encoding_current() {
  return console_encoding;
}

// The console's encoding plays no part here, so switching it leaves the cache valid. References
// returned survive later insertions, as unordered_map never moves its elements.
const std::string& text(const char* utf8) {
  static std::unordered_map<const char*, std::string> converted;
  auto [entry, added] = converted.try_emplace(utf8);
  if (added) encoding_from_utf8(utf8, std::strlen(utf8), &entry->second);
  return entry->second;
}

void console_encoding_from_typed(const char* bytes, std::size_t size, std::string* out) {
  if (console_encoding == ConsoleEncoding::passthrough)
    out->append(bytes, size);
  else
    encoding_from_utf8(bytes, size, out);
}

std::size_t console_encoding_from_typed_piece(const char* bytes, std::size_t size, bool final,
                                              std::string* out) {
  // A piece ending two bytes into a three-byte character shrinks by two; the caller must pass
  // those bytes again with the next piece.
  if (console_encoding != ConsoleEncoding::passthrough && !final)
    size = utf8_complete_prefix(reinterpret_cast<const unsigned char*>(bytes), size);
  console_encoding_from_typed(bytes, size, out);
  return size;
}

std::size_t console_encoding_to_shown(const char* bytes, std::size_t size, bool final,
                                      std::string* out) {
  // Uses everything even when not `final`: a cut character's parts simply follow each other out.
  if (console_encoding == ConsoleEncoding::passthrough) {
    out->append(bytes, size);
    return size;
  }
  return encoding_to_utf8(bytes, size, final, kUnshown, out);
}
