// Makes, from the build machine's glibc iconv, the tables the catalogue's
// conversion is compiled with (encoding/convert.cpp), and the digests the
// exhaustive test holds it to (exhaustive.h):
//
//   make_tables TABLES.h DIGESTS.h
//
// Run at build time on the build machine, also for a build for another
// system; nothing it writes is kept in the repository. Stops with a message
// and exit status 1 when iconv lacks a conversion or gives what the tables
// cannot hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/old_codes.h"
#include "encoding/table_maker/exhaustive.h"
#include "encoding/table_maker/iconv_reference.h"

namespace {

// Does not return, which lets single_code_point end its chain of cases in this call. `value` is
// the code, index or code point at hand, printed in hex, or 0 where none applies.
[[noreturn]] void fail(const char* what, std::uint32_t value) {
  std::fprintf(stderr, "make_tables: %s (0x%X)\n", what, value);
  std::exit(1);
}

// The code point of `utf8` when it is exactly one character, else fails.
std::uint32_t single_code_point(const std::string& utf8, std::uint32_t for_what) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8.data());
  std::size_t size = utf8.size();
  std::uint32_t code = 0;
  // The size has to match what the lead byte announces, so two characters in a row fail: "ab" has
  // size 2, but 0x61 & 0xE0 is 0x60, not 0xC0. An empty string fails as well, since each case
  // tests the size before it reads s[0]. C3 A9 gives 3 << 6 | 0x29, which is U+00E9. Continuation
  // bytes are taken as iconv wrote them, without a check.
  if (size == 1 && s[0] < 0x80)
    code = s[0];
  else if (size == 2 && (s[0] & 0xE0) == 0xC0)
    code = (s[0] & 0x1Fu) << 6 | (s[1] & 0x3Fu);
  else if (size == 3 && (s[0] & 0xF0) == 0xE0)
    code = (s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
  else if (size == 4 && (s[0] & 0xF8) == 0xF0)
    code = (s[0] & 0x07u) << 18 | (s[1] & 0x3Fu) << 12 | (s[2] & 0x3Fu) << 6 | (s[3] & 0x3Fu);
  else
    fail("iconv gave other than one character", for_what);
  return code;
}

// Numbers four-byte codes without gaps, as digits of mixed size: the second and fourth bytes have
// 10 values (from 0x30), the third has 126 (from 0x81). 81 30 81 39 is 9, 81 30 82 30 is 10, and
// 90 30 81 30 is 15 * 10 * 126 * 10 = 189000. `code` must hold four bytes in those ranges; nothing
// here checks it.
std::uint32_t four_byte_index(const std::string& code) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(code.data());
  return ((static_cast<std::uint32_t>(s[0] - 0x81) * 10 + (s[1] - 0x30)) * 126 + (s[2] - 0x81)) *
             10 +
         (s[3] - 0x30);
}

struct Run {
  std::uint32_t first_from;
  std::uint32_t first_to;
  std::uint32_t count;
};

// Pairs (from, to) in order of `from` as runs in which both go up by one.
void run_add(std::vector<Run>* runs, std::uint32_t from, std::uint32_t to) {
  if (!runs->empty()) {
    Run& last = runs->back();
    // Compares with the last run alone, which is why the pairs must come in order. (5, 100), (6,
    // 101), (7, 103) become {5, 100, 2} and {7, 103, 1}: `from` goes on by one, but `to` skips
    // 102.
    if (last.first_from + last.count == from && last.first_to + last.count == to) {
      ++last.count;
      return;
    }
  }
  runs->push_back({from, to, 1});
}

struct Tables {
  // Lead bytes 0x81 to 0xFE by trail bytes 0x40 to 0xFF, all 0 at first; an entry that stays 0
  // marks bytes that are no character.
  std::vector<std::uint32_t> two_byte = std::vector<std::uint32_t>(std::size_t{126} * 192);
  std::vector<Run> four_byte_decode;
  // Each entry packs the bytes of a code into one number, the first byte highest: 0x80, 0x8140 or
  // 0x81308130. tables_write gets the byte count back from the size of the number.
  std::vector<std::uint32_t> bmp_codes = std::vector<std::uint32_t>(0x10000);
  std::vector<Run> four_byte_encode;
  // In rising order of code point, because encoding_make fills it in one upward pass.
  std::vector<std::pair<std::uint32_t, std::uint16_t>> supplementary_two_byte;
};

void decoding_make(Tables* tables) {
  std::string utf8;
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0x40; trail <= 0xFF; ++trail) {
      const char code[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      if (!reference_convert_one("UTF-8", "GB18030", std::string_view(code, 2), &utf8)) continue;
      std::uint32_t value = static_cast<std::uint32_t>(lead << 8 | trail);
      std::uint32_t code_point = single_code_point(utf8, value);
      // 0 already means "no character" in the table, so a code that really gave U+0000 would be
      // lost among the gaps.
      if (code_point == 0) fail("a two-byte code read as U+0000", value);
      // 82 41, for example, goes to 1 * 192 + 1 = 193.
      tables->two_byte[static_cast<std::size_t>(lead - 0x81) * 192 + (trail - 0x40)] = code_point;
    }
  for (int range = 0; range < kFourByteRanges; ++range)
    exhaustive_four_byte_texts(range, [&](std::string_view code) {
      // Leaves out this one code and goes on with the next; the missing index then makes run_add
      // start a new run.
      if (!reference_convert_one("UTF-8", "GB18030", code, &utf8)) return;
      std::uint32_t index = four_byte_index(std::string(code));
      run_add(&tables->four_byte_decode, index, single_code_point(utf8, index));
    });
}

void encoding_make(Tables* tables) {
  std::string bytes;
  // Starting at 0x80 leaves the ASCII entries 0, the same as for a character without a code, so
  // the entry alone does not tell the two apart.
  for (std::uint32_t code_point = 0x80; code_point <= 0x10FFFF; ++code_point) {
    // Surrogates are no characters, and UTF-8 has no valid form for them.
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    char utf8[4];
    std::string_view text(utf8, utf8_write(code_point, utf8));
    // Code page 936 where it has the character, the old code, GB18030.
    bool bmp = code_point < 0x10000;
    // Characters beyond the plane must not reach code page 936: the converter can pass over one
    // and still report success, as reference_from_utf8 notes, and the empty result would end in
    // the fail below.
    if (bmp && reference_convert_one("CP936", "UTF-8", text, &bytes)) {
      if (bytes.size() == 1)
        tables->bmp_codes[code_point] = static_cast<unsigned char>(bytes[0]);
      else if (bytes.size() == 2)
        tables->bmp_codes[code_point] = static_cast<std::uint16_t>(
            static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]));
      else
        fail("code page 936 gave other than one or two bytes", code_point);
      continue;
    }
    bool old = false;
    for (const OldCode& code : kOldCodes)
      if (code.code_point == code_point) {
        tables->bmp_codes[code_point] = static_cast<std::uint16_t>(code.lead << 8 | code.trail);
        old = true;
      }
    // An old code wins over GB18030's. A character that has neither keeps its 0, or stays out of
    // the lists if it is beyond the plane.
    if (old || !reference_convert_one("GB18030", "UTF-8", text, &bytes)) continue;
    if (bytes.size() == 4 && bmp) {
      tables->bmp_codes[code_point] =
          static_cast<unsigned char>(bytes[0]) << 24 | static_cast<unsigned char>(bytes[1]) << 16 |
          static_cast<unsigned char>(bytes[2]) << 8 | static_cast<unsigned char>(bytes[3]);
    } else if (bytes.size() == 4) {
      // The loop goes up by code point, the order run_add needs. U+10000 is 90 30 81 30 in
      // GB18030, so its pair is (0x10000, 0x2E248).
      run_add(&tables->four_byte_encode, code_point, four_byte_index(bytes));
    } else if (bytes.size() == 2) {
      std::uint16_t code = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]) << 8 |
                                                      static_cast<unsigned char>(bytes[1]));
      if (bmp)
        tables->bmp_codes[code_point] = code;
      else
        tables->supplementary_two_byte.emplace_back(code_point, code);
    } else {
      fail("GB18030 gave other than two or four bytes", code_point);
    }
  }
}

void runs_write(std::FILE* out, const char* name, const std::vector<Run>& runs) {
  // An array with no stated size and nothing between its braces does not compile, so an empty list
  // stops the build here with a message instead.
  if (runs.empty()) fail("no four-byte codes", 0);
  std::fprintf(out, "inline constexpr FourByteRun %s[] = {\n", name);
  for (const Run& run : runs)
    std::fprintf(out, "    {0x%X, 0x%X, 0x%X},\n", run.first_from, run.first_to, run.count);
  std::fprintf(out, "};\n\n");
}

template <typename Number>
void numbers_write(std::FILE* out, const char* type, const char* name,
                   const std::vector<Number>& numbers) {
  // `type` is only text for the generated header and must be able to hold every Number, as braces
  // allow no narrowing there.
  std::fprintf(out, "inline constexpr %s %s[%zu] = {\n", type, name, numbers.size());
  // Twelve numbers to a line. The cast to unsigned long long lets one format serve both the 32-bit
  // tables and the 64-bit digests.
  for (std::size_t i = 0; i < numbers.size(); ++i)
    std::fprintf(out, "%s0x%llX,%s", i % 12 == 0 ? "    " : " ",
                 static_cast<unsigned long long>(numbers[i]), i % 12 == 11 ? "\n" : "");
  std::fprintf(out, "\n};\n\n");
}

void tables_write(std::FILE* out, const Tables& tables) {
  std::fprintf(out,
               "// Made at build time from glibc's iconv by encoding/table_maker/make_tables.\n"
               "#pragma once\n\n#include <cstdint>\n\n"
               "// A run of four-byte codes, by index (((b1 - 0x81) * 10 + b2 - 0x30) * 126 +\n"
               "// b3 - 0x81) * 10 + b4 - 0x30, and code points, both going up by one.\n"
               "struct FourByteRun {\n  std::uint32_t first_from;\n  std::uint32_t first_to;\n"
               "  std::uint32_t count;\n};\n\n"
               "struct SupplementaryTwoByte {\n  std::uint32_t code_point;\n"
               "  std::uint16_t code;\n};\n\n");
  std::fprintf(out,
               "// The code point of each two-byte code, at (lead - 0x81) * 192 + trail - 0x40;\n"
               "// 0 where the bytes are no character.\n");
  numbers_write(out, "std::uint32_t", "kTwoByteCodePoints", tables.two_byte);
  std::fprintf(out, "// The four-byte codes that are characters, by index.\n");
  runs_write(out, "kFourByteDecodeRuns", tables.four_byte_decode);
  std::fprintf(out,
               "// What each code point of the Basic Multilingual Plane is written as: code\n"
               "// page 936's code where it has one, else the old code, else GB18030's: its\n"
               "// bytes and their count, 0 where there is none (and for ASCII, written as\n"
               "// it is).\n"
               "struct BmpCode {\n  unsigned char bytes[4];\n  unsigned char length;\n};\n\n"
               "inline constexpr BmpCode kBmpCodes[0x10000] = {\n");
  for (std::size_t i = 0; i < tables.bmp_codes.size(); ++i) {
    std::uint32_t code = tables.bmp_codes[i];
    // Works because the first byte of a code is not 0. Three bytes do not occur: encoding_make
    // stores one, two or four.
    int length = code == 0 ? 0 : code < 0x100 ? 1 : code < 0x10000 ? 2 : 4;
    std::fprintf(out, "%s{{", i % 6 == 0 ? "    " : " ");
    // Highest byte first: 0x8140 has length 2, so the shifts are 8 and 0 and give 0x81, then 0x40.
    // With length 0 the inner braces stay empty and the four bytes are zeros.
    for (int byte = 0; byte < length; ++byte)
      std::fprintf(out, "%s0x%X", byte ? "," : "", code >> 8 * (length - 1 - byte) & 0xFF);
    std::fprintf(out, "},%d},%s", length, i % 6 == 5 ? "\n" : "");
  }
  std::fprintf(out, "\n};\n\n");
  std::fprintf(out,
               "// The code points beyond the Basic Multilingual Plane written as four-byte\n"
               "// codes, by code point.\n");
  runs_write(out, "kFourByteEncodeRuns", tables.four_byte_encode);
  std::fprintf(out,
               "// The code points beyond the Basic Multilingual Plane with a two-byte code.\n");
  // Checked for the same reason as in runs_write: the array below takes its size from its
  // elements.
  if (tables.supplementary_two_byte.empty()) fail("no two-byte code beyond the plane", 0);
  std::fprintf(out, "inline constexpr SupplementaryTwoByte kSupplementaryTwoByte[] = {\n");
  for (const auto& [code_point, code] : tables.supplementary_two_byte)
    std::fprintf(out, "    {0x%X, 0x%X},\n", code_point, code);
  std::fprintf(out, "};\n");
}

void digests_write(std::FILE* out) {
  std::fprintf(out,
               "// Made at build time from glibc's iconv by encoding/table_maker/make_tables:\n"
               "// the digests of encoding/table_maker/exhaustive.h.\n"
               "#pragma once\n\n#include <cstdint>\n\n");
  std::vector<std::uint64_t> digests;
  // Each range starts from a fresh digest, so element `range` of the array depends on that range
  // alone. The digests come from the reference functions, not from the tables just made.
  for (int range = 0; range < kPairRanges; ++range) {
    ExhaustiveDigest digest;
    exhaustive_pair_texts(range, [&](std::string_view text) {
      exhaustive_digest_decoding(&digest, reference_to_utf8, text);
    });
    digests.push_back(digest.value);
  }
  numbers_write(out, "std::uint64_t", "kPairDigests", digests);
  digests.clear();
  for (int range = 0; range < kFourByteRanges; ++range) {
    ExhaustiveDigest digest;
    exhaustive_four_byte_texts(range, [&](std::string_view text) {
      exhaustive_digest_decoding(&digest, reference_to_utf8, text);
    });
    digests.push_back(digest.value);
  }
  numbers_write(out, "std::uint64_t", "kFourByteDigests", digests);
  digests.clear();
  // This part goes the other way, from UTF-8 through reference_from_utf8, so it also covers the
  // order of choice between code page 936, the old codes and GB18030.
  for (int range = 0; range < kScalarRanges; ++range) {
    ExhaustiveDigest digest;
    exhaustive_scalar_texts(range, [&](std::string_view text) {
      exhaustive_digest_encoding(&digest, reference_from_utf8, text);
    });
    digests.push_back(digest.value);
  }
  numbers_write(out, "std::uint64_t", "kScalarDigests", digests);
}

int file_write(const char* path, void (*write)(std::FILE*, const Tables&), const Tables& tables) {
  std::FILE* out = std::fopen(path, "w");
  if (!out) return 0;
  write(out, tables);
  // Buffered output may reach the file only at fclose, so a full disk can show up here first.
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_tables TABLES.h DIGESTS.h\n");
    return 2;
  }
  // reference_convert_one opens its own conversions, but reference_to_utf8 and
  // reference_from_utf8, which digests_write uses, need this call first.
  if (!reference_open()) fail("iconv lacks GB18030, CP936 or UTF-8", 0);
  Tables tables;
  decoding_make(&tables);
  encoding_make(&tables);
  // The digests are not written when the tables fail. The lambda only fits digests_write, which
  // needs no tables, to the signature file_write takes.
  if (!file_write(argv[1], tables_write, tables) ||
      !file_write(
          argv[2], [](std::FILE* out, const Tables&) { digests_write(out); }, tables)) {
    std::perror("make_tables");
    return 1;
  }
  return 0;
}
