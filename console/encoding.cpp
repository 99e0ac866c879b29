#include "console/encoding.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>
#include <unordered_map>

namespace {

constexpr const char* kFileEncoding = "GB18030";

ConsoleEncoding console_encoding = ConsoleEncoding::passthrough;
iconv_t to_console = reinterpret_cast<iconv_t>(-1);    // file -> UTF-8 console
iconv_t from_console = reinterpret_cast<iconv_t>(-1);  // UTF-8 console -> file
iconv_t from_source = reinterpret_cast<iconv_t>(-1);   // program texts -> file

bool name_says_utf8(const char* name) {
  std::size_t length = std::strlen(name);
  auto ends_with = [&](const char* suffix) {
    std::size_t n = std::strlen(suffix);
    return length >= n && strcasecmp(name + length - n, suffix) == 0;
  };
  return ends_with("UTF-8") || ends_with("utf8");
}

// Runs one iconv conversion over the input, appending to *out and writing "?"
// for each byte it cannot convert. Returns the bytes used; with `final` false
// an incomplete character at the end is left unused.
std::size_t convert(iconv_t cd, const char* bytes, std::size_t size, bool final,
                    std::string* out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes);
  std::size_t in_left = size;
  char chunk[4096];
  while (in_left > 0) {
    char* to = chunk;
    std::size_t to_left = sizeof chunk;
    std::size_t result = iconv(cd, &in, &in_left, &to, &to_left);
    out->append(chunk, static_cast<std::size_t>(to - chunk));
    if (result != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    if (errno == EINVAL && !final) break;
    // EILSEQ, or a character cut by the end of the text: show it as "?".
    out->push_back('?');
    ++in;
    --in_left;
  }
  return size - in_left;
}

}  // namespace

ConsoleEncoding encoding_detect() {
  if (std::setlocale(LC_CTYPE, "")) {
    const char* codeset = nl_langinfo(CODESET);
    return std::strcmp(codeset, "UTF-8") == 0 ? ConsoleEncoding::utf8
                                              : ConsoleEncoding::passthrough;
  }
  // The locale named is not installed, and the C locale claims ASCII; the
  // terminal still most likely speaks what the name says.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* name = std::getenv(variable);
    if (name && *name)
      return name_says_utf8(name) ? ConsoleEncoding::utf8 : ConsoleEncoding::passthrough;
  }
  return ConsoleEncoding::passthrough;
}

int encoding_init(ConsoleEncoding encoding) {
  // Each conversion is opened once and kept, so a second call only switches
  // the console's encoding.
  auto open_once = [](iconv_t* cd, const char* to, const char* from) {
    if (*cd == reinterpret_cast<iconv_t>(-1)) *cd = iconv_open(to, from);
    return *cd != reinterpret_cast<iconv_t>(-1);
  };
  console_encoding = encoding;
  if (!open_once(&from_source, kFileEncoding, "UTF-8")) return 0;
  if (encoding == ConsoleEncoding::utf8 &&
      (!open_once(&to_console, "UTF-8", kFileEncoding) ||
       !open_once(&from_console, kFileEncoding, "UTF-8")))
    return 0;
  return 1;
}

const std::string& text(const char* utf8) {
  static std::unordered_map<const char*, std::string> converted;
  auto [entry, added] = converted.try_emplace(utf8);
  if (added) convert(from_source, utf8, std::strlen(utf8), true, &entry->second);
  return entry->second;
}

void encoding_from_console(const char* bytes, std::size_t size, std::string* out) {
  if (console_encoding == ConsoleEncoding::passthrough)
    out->append(bytes, size);
  else
    convert(from_console, bytes, size, true, out);
}

std::size_t encoding_from_console_into(const char* bytes, std::size_t size, char* out,
                                       std::size_t cap) {
  if (console_encoding == ConsoleEncoding::passthrough) {
    if (size > cap) return cap + 1;
    std::memcpy(out, bytes, size);
    return size;
  }
  iconv(from_console, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes);
  std::size_t in_left = size;
  char* to = out;
  std::size_t to_left = cap;
  while (in_left > 0) {
    if (iconv(from_console, &in, &in_left, &to, &to_left) != static_cast<std::size_t>(-1))
      break;
    if (errno == E2BIG || to_left == 0) return cap + 1;
    *to++ = '?';
    --to_left;
    ++in;
    --in_left;
  }
  return static_cast<std::size_t>(to - out);
}

std::size_t encoding_to_console(const char* bytes, std::size_t size, bool final,
                                std::string* out) {
  if (console_encoding == ConsoleEncoding::passthrough) {
    out->append(bytes, size);
    return size;
  }
  return convert(to_console, bytes, size, final, out);
}

std::size_t encoding_char_prefix(const char* s, std::size_t size, std::size_t limit) {
  // GB18030: one byte below 0x80; a lead byte 0x81-0xFE starts a four-byte
  // character when a digit follows it, else a two-byte one.
  std::size_t at = 0;
  while (at < size) {
    unsigned char lead = static_cast<unsigned char>(s[at]);
    std::size_t length = 1;
    if (lead >= 0x81 && lead <= 0xFE && at + 1 < size) {
      unsigned char second = static_cast<unsigned char>(s[at + 1]);
      length = (second >= 0x30 && second <= 0x39) ? 4 : 2;
    }
    if (at + length > limit) break;
    at += length;
  }
  return at < size ? at : size;
}
