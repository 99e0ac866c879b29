#include "console/console_encoding.h"

#include <cstring>
#include <unordered_map>

#include "encoding/convert.h"

namespace {

ConsoleEncoding console_encoding = ConsoleEncoding::passthrough;

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the character a lead byte begins; 1 for a byte that begins
// none.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF8) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// How many of the size bytes at s can be converted without knowing what
// follows them. A character is a lead byte and at most three continuation
// bytes, and a byte that is part of none converts alone, so only a lead byte
// among the last three that still lacks some of its continuation bytes must
// wait.
std::size_t utf8_complete_prefix(const unsigned char* s, std::size_t size) {
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    unsigned char byte = s[size - back];
    if (is_continuation(byte)) continue;
    return utf8_length(byte) > back ? size - back : size;
  }
  return size;
}

}  // namespace

void console_encoding_init(ConsoleEncoding encoding) {
  console_encoding = encoding;
}

ConsoleEncoding console_encoding_current() {
  return console_encoding;
}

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
  if (console_encoding != ConsoleEncoding::passthrough && !final)
    size = utf8_complete_prefix(reinterpret_cast<const unsigned char*>(bytes), size);
  console_encoding_from_typed(bytes, size, out);
  return size;
}

std::size_t console_encoding_to_shown(const char* bytes, std::size_t size, bool final,
                                      std::string* out) {
  if (console_encoding == ConsoleEncoding::passthrough) {
    out->append(bytes, size);
    return size;
  }
  return encoding_to_utf8(bytes, size, final, kUnshown, out);
}
