#include "encoding/char_boundary.h"

std::size_t encoding_char_prefix(const char* s, std::size_t size, std::size_t limit) {
  // One byte below 0x80; a lead byte 0x81-0xFE starts a four-byte character
  // when a digit follows it, else a two-byte one. Any other byte stands alone.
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
