#include "console/console_encoding.h"

#include <cstring>
#include <unordered_map>

#include "encoding/convert.h"

namespace {

ConsoleEncoding console_encoding = ConsoleEncoding::passthrough;

}  // namespace

int encoding_init(ConsoleEncoding encoding) {
  console_encoding = encoding;
  return encoding_open();
}

ConsoleEncoding encoding_current() {
  return console_encoding;
}

const std::string& text(const char* utf8) {
  static std::unordered_map<const char*, std::string> converted;
  auto [entry, added] = converted.try_emplace(utf8);
  if (added) encoding_from_utf8(utf8, std::strlen(utf8), &entry->second);
  return entry->second;
}

void encoding_from_console(const char* bytes, std::size_t size, std::string* out) {
  if (console_encoding == ConsoleEncoding::passthrough)
    out->append(bytes, size);
  else
    encoding_from_utf8(bytes, size, out);
}

std::size_t encoding_from_console_into(const char* bytes, std::size_t size, char* out,
                                       std::size_t cap) {
  if (console_encoding == ConsoleEncoding::passthrough) {
    if (size > cap) return cap + 1;
    std::memcpy(out, bytes, size);
    return size;
  }
  std::size_t length = 0;
  bool valid = true;
  if (!encoding_from_utf8_into(bytes, size, out, cap, &length, &valid)) return cap + 1;
  return length;
}

std::size_t encoding_to_console(const char* bytes, std::size_t size, bool final,
                                std::string* out) {
  if (console_encoding == ConsoleEncoding::passthrough) {
    out->append(bytes, size);
    return size;
  }
  return encoding_to_utf8(bytes, size, final, kUnshown, out);
}

