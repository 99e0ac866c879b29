/*
 * Reads one character from the front of some bytes, and tells a sequence that merely ended too
 * soon from a broken one; both functions go by the lead byte and leave the bytes after it to
 * `continues`.
 */
#include "encoding/utf8.h"

namespace {

bool continues(const unsigned char* s, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if ((s[i] & 0xC0) != 0x80) return false;
  return true;
}

}  // namespace

std::size_t utf8_read(const unsigned char* s, std::size_t size, std::uint32_t* code_point,
                      std::uint32_t largest) {
  unsigned char lead = s[0];
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  // 0xC0 and 0xC1 are left out because they could only spell values below 0x80.
  if (lead >= 0xC2 && lead <= 0xDF && size >= 2 && continues(s, 1, 2)) {
    *code_point = (lead & 0x1Fu) << 6 | (s[1] & 0x3Fu);
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF && size >= 3 && continues(s, 1, 3)) {
    std::uint32_t code = (lead & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
    // E0 80 80 has the right shape but gives 0, an overlong form.
    if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    *code_point = code;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF7 && size >= 4 && continues(s, 1, 4)) {
    std::uint32_t code =
        (lead & 0x07u) << 18 | (s[1] & 0x3Fu) << 12 | (s[2] & 0x3Fu) << 6 | (s[3] & 0x3Fu);
    if (code < 0x10000 || code > largest) return 0;
    *code_point = code;
    return 4;
  }
  return 0;
}

bool utf8_cut(const unsigned char* s, std::size_t size) {
  unsigned char lead = s[0];
  std::size_t asks = lead >= 0xC2 && lead <= 0xDF   ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF7 ? 4
                     : lead >= 0xF8 && lead <= 0xFB ? 5
                     : lead >= 0xFC && lead <= 0xFD ? 6
                                                    : 0;
  // E2 82 is cut (2 < 3); E2 41 is not, as 0x41 continues nothing.
  return size < asks && continues(s, 1, size);
}
