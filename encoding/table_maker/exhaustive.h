// The exhaustive check of the catalogue's conversions, in ranges: every byte
// alone and every pair of bytes (a range for each first byte), every
// four-byte GB18030 code (a range for each first two bytes), and every
// Unicode scalar value in UTF-8 (a range for each 4,096 code points). A
// range's digest sums up what a conversion gives for each of its texts, so
// that two conversions agree on a range when their digests do.
//
// make_tables writes the digests iconv's conversions give (the reference of
// iconv_reference.h) at build time; the test computes the program's own and
// compares, on any build, with or without iconv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "encoding/utf8.h"

constexpr int kPairRanges = 256;
constexpr int kFourByteRanges = 126 * 10;
constexpr int kScalarRanges = 0x110000 / 0x1000;

// What takes the place of a byte that starts no character in the decoded
// texts: no UTF-8, so it is told apart from any character.
constexpr std::string_view kExhaustiveBad = "\xFF";

using ExhaustiveToUtf8 = std::size_t (*)(const char*, std::size_t, bool, std::string_view,
                                         std::string*, std::size_t*);
using ExhaustiveFromUtf8 = int (*)(const char*, std::size_t, std::string*);

// Calls each(text) for every text of the range, in order.
template <typename Each>
void exhaustive_pair_texts(int range, Each each) {
  char text[2] = {static_cast<char>(range), 0};
  each(std::string_view(text, 1));
  for (int second = 0; second <= 0xFF; ++second) {
    text[1] = static_cast<char>(second);
    each(std::string_view(text, 2));
  }
}

template <typename Each>
void exhaustive_four_byte_texts(int range, Each each) {
  char text[4] = {static_cast<char>(0x81 + range / 10), static_cast<char>(0x30 + range % 10), 0, 0};
  for (int third = 0x81; third <= 0xFE; ++third)
    for (int fourth = 0x30; fourth <= 0x39; ++fourth) {
      text[2] = static_cast<char>(third);
      text[3] = static_cast<char>(fourth);
      each(std::string_view(text, 4));
    }
}

template <typename Each>
void exhaustive_scalar_texts(int range, Each each) {
  for (std::uint32_t code_point = static_cast<std::uint32_t>(range) * 0x1000;
       code_point < static_cast<std::uint32_t>(range + 1) * 0x1000; ++code_point) {
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    char utf8[4];
    each(std::string_view(utf8, utf8_write(code_point, utf8)));
  }
}

// FNV-1a, 64 bits.
struct ExhaustiveDigest {
  std::uint64_t value = 0xCBF29CE484222325u;
};

inline void exhaustive_digest_add(ExhaustiveDigest* digest, std::string_view bytes) {
  for (char c : bytes) {
    digest->value ^= static_cast<unsigned char>(c);
    digest->value *= 0x100000001B3u;
  }
}

inline void exhaustive_digest_add(ExhaustiveDigest* digest, std::uint64_t number) {
  for (int shift = 0; shift < 64; shift += 8) {
    digest->value ^= number >> shift & 0xFF;
    digest->value *= 0x100000001B3u;
  }
}

// What a decoding gives for one text, final and not: the bytes it used, the
// bytes it replaced, its UTF-8.
inline void exhaustive_digest_decoding(ExhaustiveDigest* digest, ExhaustiveToUtf8 convert,
                                       std::string_view text) {
  for (bool final : {true, false}) {
    std::string out;
    std::size_t replaced = 0;
    std::size_t used = convert(text.data(), text.size(), final, kExhaustiveBad, &out, &replaced);
    exhaustive_digest_add(digest, used);
    exhaustive_digest_add(digest, replaced);
    exhaustive_digest_add(digest, out.size());
    exhaustive_digest_add(digest, out);
  }
}

// What an encoding gives for one text: whether it was all characters, and
// the catalogue's bytes.
inline void exhaustive_digest_encoding(ExhaustiveDigest* digest, ExhaustiveFromUtf8 convert,
                                       std::string_view text) {
  std::string out;
  int valid = convert(text.data(), text.size(), &out);
  exhaustive_digest_add(digest, static_cast<std::uint64_t>(valid));
  exhaustive_digest_add(digest, out.size());
  exhaustive_digest_add(digest, out);
}
