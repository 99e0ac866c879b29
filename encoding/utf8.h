// UTF-8 as glibc's iconv reads and writes it, for the conversions of
// encoding/: which bytes are a character, which are the start of one that
// the end of the text cuts, and a code point's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The scalar value the UTF-8 at s[0, size) begins with (size > 0): its
// length, with *code_point; 0 when the bytes there start no whole character
// (no overlong form, no UTF-16 surrogate, nothing past `largest`). iconv
// converts nothing past U+10FFFF to another encoding, but UTF-8 to UTF-8 it
// takes four bytes up to 0x1FFFFF.
constexpr std::uint32_t kUtf8Largest = 0x10FFFF;
constexpr std::uint32_t kUtf8LargestOfFourBytes = 0x1FFFFF;
std::size_t utf8_read(const unsigned char* s, std::size_t size, std::uint32_t* code_point,
                      std::uint32_t largest = kUtf8Largest);

// Whether s[0, size), which utf8_read takes for no character, is as iconv
// sees it the start of one that more bytes could complete: a lead byte
// (of as many as six bytes) with fewer continuation bytes after it than it
// asks for, and nothing else.
bool utf8_cut(const unsigned char* s, std::size_t size);
