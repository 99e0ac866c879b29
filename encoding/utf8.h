// UTF-8 as glibc's iconv reads and writes it, the one reader and writer of
// it for every program (through encoding/text_rules.h): which bytes are a
// character, which are the start of one that the end of the text cuts,
// where a piece may be cut, and a code point's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// U+FFFD, the replacement character, shown for what cannot be converted.
constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";
// U+FEFF, the byte order mark a UTF-8 file may begin with.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The UTF-8 of a code point into to[0, 4); returns its length.
constexpr std::size_t utf8_write(std::uint32_t code_point, char* to) {
  if (code_point < 0x80) {
    to[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    to[0] = static_cast<char>(0xC0 | code_point >> 6);
    to[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    to[0] = static_cast<char>(0xE0 | code_point >> 12);
    to[1] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    to[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 3;
  }
  to[0] = static_cast<char>(0xF0 | code_point >> 18);
  to[1] = static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
  to[2] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
  to[3] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 4;
}

// Whether the byte continues a character (10xxxxxx), so that no character
// starts there.
constexpr bool utf8_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// How many bytes the character a lead byte begins takes, by that byte
// alone: 2, 3 or 4; 1 for a byte that begins none (ASCII, a continuation
// byte, F8 to FF).
constexpr std::size_t utf8_lead_length(unsigned char lead) {
  if (lead >= 0xF8) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// How many of the `size` bytes at s can be converted without knowing what
// follows them. A character is a lead byte and at most three continuation
// bytes, and a byte that is part of none converts alone, so only a lead
// byte among the last three that still lacks some of its continuation bytes
// must wait.
constexpr std::size_t utf8_complete_prefix(const unsigned char* s, std::size_t size) {
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    unsigned char byte = s[size - back];
    if (utf8_continuation(byte)) continue;
    return utf8_lead_length(byte) > back ? size - back : size;
  }
  return size;
}

// The characters of UTF-8 text, by its bytes that continue none (so that a
// byte that starts no character counts one).
constexpr std::size_t utf8_characters(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += utf8_continuation(static_cast<unsigned char>(c)) ? 0 : 1;
  return count;
}

// Whether s[from, to) are all continuation bytes.
inline bool utf8_continues(const unsigned char* s, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (!utf8_continuation(s[i])) return false;
  return true;
}

// The scalar value the UTF-8 at s[0, size) begins with (size > 0): its
// length, with *code_point; 0 when the bytes there start no whole character
// (no overlong form, no UTF-16 surrogate, nothing past `largest`). iconv
// converts nothing past U+10FFFF to another encoding, but UTF-8 to UTF-8 it
// takes four bytes up to 0x1FFFFF.
constexpr std::uint32_t kUtf8Largest = 0x10FFFF;
constexpr std::uint32_t kUtf8LargestOfFourBytes = 0x1FFFFF;
inline std::size_t utf8_read(const unsigned char* s, std::size_t size, std::uint32_t* code_point,
                             std::uint32_t largest = kUtf8Largest) {
  unsigned char lead = s[0];
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF && size >= 2 && utf8_continues(s, 1, 2)) {
    *code_point = (lead & 0x1Fu) << 6 | (s[1] & 0x3Fu);
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF && size >= 3 && utf8_continues(s, 1, 3)) {
    std::uint32_t code = (lead & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
    if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    *code_point = code;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF7 && size >= 4 && utf8_continues(s, 1, 4)) {
    std::uint32_t code =
        (lead & 0x07u) << 18 | (s[1] & 0x3Fu) << 12 | (s[2] & 0x3Fu) << 6 | (s[3] & 0x3Fu);
    if (code < 0x10000 || code > largest) return 0;
    *code_point = code;
    return 4;
  }
  return 0;
}

// Whether s[0, size), which utf8_read takes for no character, is as iconv
// sees it the start of one that more bytes could complete: a lead byte
// (of as many as six bytes) with fewer continuation bytes after it than it
// asks for, and nothing else.
inline bool utf8_cut(const unsigned char* s, std::size_t size) {
  unsigned char lead = s[0];
  std::size_t asks = lead >= 0xC2 && lead <= 0xDF   ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF7 ? 4
                     : lead >= 0xF8 && lead <= 0xFB ? 5
                     : lead >= 0xFC && lead <= 0xFD ? 6
                                                    : 0;
  return size < asks && utf8_continues(s, 1, size);
}
