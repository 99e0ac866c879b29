#include "console/encoding.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdint>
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

// The way out to a UTF-8 console, fast: ASCII is copied and each two-byte
// GB18030 code is converted by iconv once, the first time it is met, and kept.
// Everything else (four-byte codes, bytes iconv rejects, a character cut at
// the end) goes to iconv one step at a time, so the output is byte for byte
// what one iconv run over the whole text gives: the conversion has no state,
// and every step starts on a character boundary.
bool ascii_checked = false;
bool ascii_unchanged = false;  // iconv leaves bytes below 0x80 as they are

// Indexed by lead byte << 8 | trail byte: the UTF-8 bytes and their count,
// which is 0 until asked.
struct TwoByteCode {
  char utf8[3];
  unsigned char length;
};
TwoByteCode two_byte_codes[1 << 16];
constexpr unsigned char kIconvOnly = 0xFF;  // not a two-byte code iconv converts alone

const TwoByteCode& two_byte_ask(unsigned char lead, unsigned char trail) {
  TwoByteCode& code = two_byte_codes[lead << 8 | trail];
  code.length = kIconvOnly;
  if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE || trail == 0x7F) return code;
  char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  char* in = pair;
  std::size_t in_left = 2;
  char utf8[8];
  char* to = utf8;
  std::size_t to_left = sizeof utf8;
  iconv(to_console, nullptr, nullptr, nullptr, nullptr);
  if (iconv(to_console, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1) ||
      in_left != 0)
    return code;
  std::size_t length = static_cast<std::size_t>(to - utf8);
  if (length < 1 || length > sizeof code.utf8) return code;
  std::memcpy(code.utf8, utf8, length);
  code.length = static_cast<unsigned char>(length);
  return code;
}

// One iconv step at the start of the text: converts at least one character
// into `to`, which has room for 16 bytes, or writes "?" for a byte it cannot
// convert. Returns the bytes used and sets *written; uses nothing when the
// text starts with a character cut by its end and `final` is false.
std::size_t convert_step(const char* bytes, std::size_t size, bool final, char* to,
                         std::size_t* written) {
  iconv(to_console, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes);
  std::size_t in_left = size;
  char* end = to;
  std::size_t to_left = 16;
  std::size_t result = iconv(to_console, &in, &in_left, &end, &to_left);
  int failure = errno;
  *written = static_cast<std::size_t>(end - to);
  std::size_t used = size - in_left;
  // Converted characters first; a failing one is met again by the next step.
  if (result != static_cast<std::size_t>(-1) || used > 0) return used;
  if (failure == EINVAL && !final) return 0;
  *to = '?';
  *written = 1;
  return 1;
}

std::size_t convert_to_utf8(const char* bytes, std::size_t size, bool final, std::string* out) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
  // No character grows by more than half in UTF-8 (two bytes give at most
  // three), so the output is written straight into room made once; the
  // slack covers a code copied whole and a step's window.
  std::size_t base = out->size();
  out->resize(base + size / 2 * 3 + 16 + 3);
  char* to = out->data() + base;
  std::size_t at = 0;
  while (at < size) {
    unsigned char lead = s[at];
    if (lead < 0x80) {
      // ASCII, eight bytes at a time while it lasts.
      for (uint64_t word; at + 8 <= size; at += 8, to += 8) {
        std::memcpy(&word, s + at, 8);
        if (word & 0x8080808080808080u) break;
        std::memcpy(to, &word, 8);
      }
      while (at < size && s[at] < 0x80) *to++ = static_cast<char>(s[at++]);
      continue;
    }
    if (at + 1 < size) {
      const TwoByteCode* code = &two_byte_codes[lead << 8 | s[at + 1]];
      if (code->length == 0) code = &two_byte_ask(lead, s[at + 1]);
      if (code->length != kIconvOnly) {
        std::memcpy(to, code->utf8, sizeof code->utf8);
        to += code->length;
        at += 2;
        continue;
      }
    }
    std::size_t written = 0;
    std::size_t used = convert_step(bytes + at, size - at, final, to, &written);
    if (used == 0) break;
    to += written;
    at += used;
  }
  out->resize(static_cast<std::size_t>(to - out->data()));
  return at;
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

ConsoleEncoding encoding_current() {
  return console_encoding;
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
  if (encoding == ConsoleEncoding::utf8 && !ascii_checked) {
    char ascii[128];
    for (int i = 0; i < 128; ++i) ascii[i] = static_cast<char>(i);
    std::string converted;
    convert(to_console, ascii, sizeof ascii, true, &converted);
    ascii_unchanged = converted == std::string(ascii, sizeof ascii);
    ascii_checked = true;
  }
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
  if (ascii_unchanged) return convert_to_utf8(bytes, size, final, out);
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
