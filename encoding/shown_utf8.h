// A field of the catalogue as a UTF-8 console shows it: converted from the
// catalogue's encoding (encoding/convert.h) and made safe to show in one
// pass, for the listing, which shows five fields a book. Inline, so that the
// listing's record block takes each field with no call and no set-up of
// its own; its plain twin, a character at a time, is what the tests hold it
// to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "encoding/text_rules.h"

// Whether a character is shown as "?": the controls of the character
// policy (encoding/text_rules.h), C1 among them (which a GB18030 four-byte
// code can give).
constexpr bool encoding_shown_as_unknown(std::uint32_t code_point) {
  return text_control(code_point);
}

// The most bytes encoding_to_shown_utf8 writes into for a field of `size`
// bytes: three for each, a lone 0x80 being the euro sign's three, and one
// more. (No step puts more than three bytes for each it takes; its whole
// copies, four bytes for a two-byte code or for an ASCII byte, eight for
// eight bytes of ASCII, reach at most one byte past three times the bytes
// taken.)
constexpr std::size_t encoding_shown_utf8_room(std::size_t size) {
  return 3 * size + 1;
}

// A two-byte code's UTF-8: its bytes and their count, 0 for two bytes that
// are no two-byte character.
struct alignas(8) Utf8Code {
  char bytes[4];
  unsigned char length;
};

// Indexed by lead byte << 8 | trail byte; constant data compiled in.
constexpr std::size_t kTwoByteUtf8Size = std::size_t{1} << 16;
extern const std::array<Utf8Code, kTwoByteUtf8Size>& encoding_two_byte_utf8;

// What encoding_shown_rare took and wrote.
struct EncodingShownStep {
  std::size_t used;
  std::size_t written;
};

// The character (or the byte that starts none) at s[0, size), size > 0,
// that is neither ASCII nor in the table of two-byte codes, as shown, into
// to[0, 4): a four-byte code, a lone 0x80 (the euro sign), a byte that
// starts no character or one cut by the end ("?").
[[nodiscard]] EncodingShownStep encoding_shown_rare(const unsigned char* s, std::size_t size,
                                                    char* to);

// How many of eight bytes, from the first, are ASCII shown as it is: none
// above 0x7F, below 0x20 or DEL. (Where no high bit is set, subtracting n
// (n <= 0x80) from every byte sets the high bit of each byte below n, and
// a borrow only ever reaches bytes after the first of them, so the first
// high bit set is that of the first byte that is not so.)
inline std::size_t encoding_ascii_shown_count(std::uint64_t word) {
  constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
  std::uint64_t below_blank = (word - 0x20 * kEveryByte) & ~word;
  std::uint64_t not_del = word ^ (0x7F * kEveryByte);
  std::uint64_t del = (not_del - kEveryByte) & ~not_del;
  std::uint64_t stops = (word | below_blank | del) & (0x80 * kEveryByte);
  return stops == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(stops)) / 8;
}

// A field of `width` bytes as a UTF-8 console shows its text, the bytes up
// to its first NUL or its width, written into
// out[0, encoding_shown_utf8_room(width)), which the caller has measured:
// each character in UTF-8, "?" for each that encoding_shown_as_unknown takes
// and for each byte that starts no character. Returns the count written.
// One pass over the field: ASCII eight bytes at a time (all eight copied,
// and as many counted as are shown as they are; every byte of the width may
// be read), a two-byte code's UTF-8 from the table, and no control left to
// look for afterwards. Byte for byte what encoding_to_shown_utf8_plain gives
// for the text. Little-endian systems only, as the program's are.
inline std::size_t encoding_to_shown_utf8(const char* field, std::size_t width, char* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(field);
  const Utf8Code* codes = encoding_two_byte_utf8.data();
  char* to = out;
  std::size_t at = 0;
  while (at < width) {
    unsigned lead = s[at];
    bool ascii = lead < 0x80;
    if (ascii) {
      if (lead == 0) break;  // the text's end
      if (at + 8 <= width) {
        // A NUL in the word stops the count as a control does.
        std::uint64_t word = 0;
        std::memcpy(&word, s + at, 8);
        std::memcpy(to, &word, 8);
        std::size_t shown = encoding_ascii_shown_count(word);
        at += shown;
        to += shown;
        if (shown != 0) continue;
      }
    }
    // An ASCII byte or a two-byte code, told apart without a branch: the
    // table's entry for the two bytes (entry 0, no code, for ASCII; and a
    // NUL is no trail byte), and the byte itself or "?". No two-byte code
    // is a control (encoding/convert.cpp checks the table at build time).
    unsigned next = at + 1 < width ? s[at + 1] : 0;
    const Utf8Code& code = codes[ascii ? 0 : lead << 8 | next];
    std::uint32_t piece = 0;
    std::memcpy(&piece, code.bytes, sizeof piece);
    std::uint32_t shown = encoding_shown_as_unknown(lead) ? '?' : lead;
    std::size_t length = ascii ? 1 : code.length;
    if (length == 0) {
      EncodingShownStep step = encoding_shown_rare(s + at, strnlen(field + at, width - at), to);
      to += step.written;
      at += step.used;
      continue;
    }
    piece = ascii ? shown : piece;
    std::memcpy(to, &piece, sizeof piece);
    to += length;
    at += ascii ? 1 : 2;
  }
  return static_cast<std::size_t>(to - out);
}

// The same one character at a time, appending to *out: each read to its
// code point, then written in UTF-8 or as "?".
void encoding_to_shown_utf8_plain(const char* bytes, std::size_t size, std::string* out);
