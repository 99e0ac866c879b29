// Makes, from the build machine's glibc iconv, the tables the catalogue's
// conversion is compiled with (encoding/convert.cpp):
//
//   make_tables TABLES.h
//   make_tables --digests DIGESTS.h
//
// Run at build time on the build machine, also for a build for another
// system. Before it writes the tables it holds the machine's iconv to the
// digests kept in the repository (digests.h, the ranges of exhaustive.h):
// where they differ, iconv reads or writes stored bytes otherwise than the
// program always has, and it stops with exit status 1, naming the ranges,
// and writes nothing. It stops so too when iconv lacks a conversion or gives
// what the tables cannot hold.
//
// With --digests it writes this machine's digests in the form of digests.h
// instead: for a change of the conversion made on purpose, to be read and
// kept.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/old_codes.h"
#include "encoding/text_rules.h"
#include "encoding/table_maker/digests.h"
#include "encoding/table_maker/exhaustive.h"
#include "encoding/table_maker/iconv_reference.h"

namespace {

// Ends the process with status 1 and never returns, so the code after a check may rely on what was
// checked. `value` is whatever places the trouble for the caller: a code, an index or a code
// point, and 0 where there is none.
[[noreturn]] void fail(const char* what, std::uint32_t value) {
  std::fprintf(stderr, "make_tables: %s (0x%X)\n", what, value);
  std::exit(1);
}

// The code point of `utf8` when it is exactly one character, else fails.
std::uint32_t single_code_point(const std::string& utf8, std::uint32_t for_what) {
  std::uint32_t code = 0;
  // The count read must equal the whole size, so a second character after the first fails too.
  // Empty text is caught before utf8_read is called. `for_what` serves only the message.
  if (utf8.empty() || utf8_read(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(),
                                &code) != utf8.size())
    fail("iconv gave other than one character", for_what);
  return code;
}

// Numbers a four-byte code as digits of base 126, 10, 126 and 10, so that codes in byte order have
// consecutive indexes. 82 31 82 31 gives ((1 * 10 + 1) * 126 + 1) * 10 + 1 = 13871. The four bytes
// must lie in 81-FE, 30-39, 81-FE and 30-39; nothing here checks it.
std::uint32_t four_byte_index(const std::string& code) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(code.data());
  return ((static_cast<std::uint32_t>(s[0] - 0x81) * 10 + (s[1] - 0x30)) * 126 + (s[2] - 0x81)) *
             10 +
         (s[3] - 0x30);
}

// Stands for `count` pairs, the i-th being first_from + i and first_to + i. Decoding runs go from
// index to code point, encoding runs from code point to index.
struct Run {
  std::uint32_t first_from;
  std::uint32_t first_to;
  std::uint32_t count;
};

// Pairs (from, to) in order of `from` as runs in which both go up by one.
void run_add(std::vector<Run>* runs, std::uint32_t from, std::uint32_t to) {
  if (!runs->empty()) {
    Run& last = runs->back();
    // Both sides must continue the last run. After {100, 0x500, 3}, the pair (103, 0x503) makes
    // the count 4, while (104, 0x504) or (103, 0x600) starts a new run. Only the last run is
    // looked at, so callers must add in rising order of `from`.
    if (last.first_from + last.count == from && last.first_to + last.count == to) {
      ++last.count;
      return;
    }
  }
  runs->push_back({from, to, 1});
}

struct Tables {
  // A row of 192 trail bytes, 0x40 to 0xFF, for each of the 126 lead bytes 0x81 to 0xFE; 0 marks
  // bytes that are no character.
  std::vector<std::uint32_t> two_byte = std::vector<std::uint32_t>(std::size_t{126} * 192);
  std::vector<Run> four_byte_decode;
  // Each code is held as one number with its first byte highest, so its size tells how many bytes
  // it has; 0 means no code.
  std::vector<std::uint32_t> bmp_codes = std::vector<std::uint32_t>(0x10000);
  std::vector<Run> four_byte_encode;
  // Pairs of code point and two-byte code, in rising order of code point because encoding_make
  // walks them so.
  std::vector<std::pair<std::uint32_t, std::uint16_t>> supplementary_two_byte;
};

// Fills the two tables for reading stored bytes. What iconv does not convert whole is passed over,
// which leaves a 0 in two_byte or a gap between runs.
void decoding_make(Tables* tables) {
  std::string utf8;
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0x40; trail <= 0xFF; ++trail) {
      const char code[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      if (!reference_convert_one("UTF-8", "GB18030", std::string_view(code, 2), &utf8)) continue;
      std::uint32_t value = static_cast<std::uint32_t>(lead << 8 | trail);
      std::uint32_t code_point = single_code_point(utf8, value);
      // Since 0 already means "no character" in the table, a code that truly read as U+0000 would
      // be lost in it.
      if (code_point == 0) fail("a two-byte code read as U+0000", value);
      // For B0 A1 the place is 47 * 192 + 97 = 9121; codes_not_kept and the comment written into
      // the header count the same way.
      tables->two_byte[static_cast<std::size_t>(lead - 0x81) * 192 + (trail - 0x40)] = code_point;
    }
  // Range r holds the indexes r * 1260 to r * 1260 + 1259 in order, so the indexes rise over the
  // whole loop, as run_add needs.
  for (int range = 0; range < kFourByteRanges; ++range)
    exhaustive_four_byte_texts(range, [&](std::string_view code) {
      if (!reference_convert_one("UTF-8", "GB18030", code, &utf8)) return;
      std::uint32_t index = four_byte_index(std::string(code));
      run_add(&tables->four_byte_decode, index, single_code_point(utf8, index));
    });
}

// Fills the tables for writing, each character going into one of them at most. It starts at 0x80
// because ASCII is written as it is, and its rising order keeps the runs long.
void encoding_make(Tables* tables) {
  std::string bytes;
  for (std::uint32_t code_point = 0x80; code_point <= 0x10FFFF; ++code_point) {
    // Surrogates are no characters and have no UTF-8 form.
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    char utf8[4];
    std::string_view text(utf8, utf8_write(code_point, utf8));
    // Code page 936 where it has the character, the old code, GB18030.
    bool bmp = code_point < 0x10000;
    // The plane is tested first because the converter can pass over some characters beyond it
    // without failing. That would look like success with no bytes and end in the failure below.
    if (bmp && reference_convert_one("CP936", "UTF-8", text, &bytes)) {
      if (bytes.size() == 1)
        tables->bmp_codes[code_point] = static_cast<unsigned char>(bytes[0]);
      else if (bytes.size() == 2)
        tables->bmp_codes[code_point] = static_cast<std::uint16_t>(
            static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]));
      else
        fail("code page 936 gave other than one or two bytes", code_point);
      // A code from code page 936 settles the character, so the old codes and GB18030 are asked
      // only about what it lacks.
      continue;
    }
    bool old = false;
    // The old code points all lie below 0x10000, so each has a place in bmp_codes.
    for (const OldCode& code : kOldCodes)
      if (code.code_point == code_point) {
        tables->bmp_codes[code_point] = static_cast<std::uint16_t>(code.lead << 8 | code.trail);
        old = true;
      }
    // The old code must win over GB18030, so a character that has one is done here. One that
    // GB18030 lacks as well keeps its 0, or gets no entry when it is beyond the plane.
    if (old || !reference_convert_one("GB18030", "UTF-8", text, &bytes)) continue;
    // The first byte is at least 0x81, so the number is far above 0xFFFF and is later recognised
    // as four bytes.
    if (bytes.size() == 4 && bmp) {
      tables->bmp_codes[code_point] =
          static_cast<unsigned char>(bytes[0]) << 24 | static_cast<unsigned char>(bytes[1]) << 16 |
          static_cast<unsigned char>(bytes[2]) << 8 | static_cast<unsigned char>(bytes[3]);
    } else if (bytes.size() == 4) {
      // Beyond the plane a table by code point would be mostly empty space, so consecutive codes
      // are kept as runs of indexes.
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

// The bytes the tables write for `code_point`, empty when none.
std::string code_point_bytes(const Tables& tables, std::uint32_t code_point) {
  // Leading zero bytes are dropped, but zeros after the first written byte stay, because the test
  // looks at all the higher bits. 0xB0A1 gives nothing at shifts 24 and 16, then B0 and A1.
  auto big_endian = [](std::uint32_t code) {
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
      if (code >> shift || shift == 0) bytes.push_back(static_cast<char>(code >> shift & 0xFF));
    return bytes;
  };
  if (code_point < 0x80) return std::string(1, static_cast<char>(code_point));
  if (code_point < 0x10000)
    return tables.bmp_codes[code_point] ? big_endian(tables.bmp_codes[code_point]) : "";
  // A character beyond the plane is in this list or in the runs, never in both, so the order of
  // the two searches does not change the answer.
  for (const auto& [wide, code] : tables.supplementary_two_byte)
    if (wide == code_point) return big_endian(code);
  for (const Run& run : tables.four_byte_encode)
    if (code_point >= run.first_from && code_point - run.first_from < run.count) {
      // Undoes four_byte_index: one step of the first byte is worth 12600, of the second 1260, of
      // the third 10. Index 13871 gives 1, 1, 1 and 1, thus 82 31 82 31.
      std::uint32_t index = run.first_to + (code_point - run.first_from);
      char code[4] = {
          static_cast<char>(0x81 + index / 12600), static_cast<char>(0x30 + index / 1260 % 10),
          static_cast<char>(0x81 + index / 10 % 126), static_cast<char>(0x30 + index % 10)};
      return std::string(code, 4);
    }
  return "";
}

// The codes that read as a character the tables write in other bytes.
std::vector<std::string> codes_not_kept(const Tables& tables) {
  // Needs both halves of the tables filled: each code is read through the decoding tables and its
  // character written through the encoding ones. A character with no code to write gives empty
  // bytes, which differ from the code, so it is listed too.
  std::vector<std::string> codes;
  for (std::uint32_t at = 0; at < tables.two_byte.size(); ++at) {
    if (tables.two_byte[at] == 0) continue;
    // Turns the place back into bytes: 9121 / 192 = 47 gives B0, and the remainder 97 gives A1.
    const char code[2] = {static_cast<char>(0x81 + at / 192), static_cast<char>(0x40 + at % 192)};
    if (code_point_bytes(tables, tables.two_byte[at]) != std::string_view(code, 2))
      codes.emplace_back(code, 2);
  }
  for (const Run& run : tables.four_byte_decode)
    for (std::uint32_t i = 0; i < run.count; ++i) {
      std::uint32_t index = run.first_from + i;
      const char code[4] = {
          static_cast<char>(0x81 + index / 12600), static_cast<char>(0x30 + index / 1260 % 10),
          static_cast<char>(0x81 + index / 10 % 126), static_cast<char>(0x30 + index % 10)};
      if (code_point_bytes(tables, run.first_to + i) != std::string_view(code, 4))
        codes.emplace_back(code, 4);
    }
  return codes;
}

void runs_write(std::FILE* out, const char* name, const std::vector<Run>& runs) {
  // An array with an empty initializer would not compile in the written header, and a table
  // without runs means that the conversion is not as expected.
  if (runs.empty()) fail("no four-byte codes", 0);
  std::fprintf(out, "inline constexpr FourByteRun %s[] = {\n", name);
  for (const Run& run : runs)
    std::fprintf(out, "    {0x%X, 0x%X, 0x%X},\n", run.first_from, run.first_to, run.count);
  std::fprintf(out, "};\n\n");
}

// Numbers in hexadecimal, `per_line` a line, each with `digits` digits at
// least.
template <typename Number>
void numbers_write(std::FILE* out, const char* type, const char* name,
                   const std::vector<Number>& numbers, std::size_t per_line = 12, int digits = 1) {
  std::fprintf(out, "inline constexpr %s %s[%zu] = {\n", type, name, numbers.size());
  // The cast lets one format serve numbers of any width. `digits` only pads: 0x1F with 4 digits is
  // written 0x001F.
  for (std::size_t i = 0; i < numbers.size(); ++i)
    std::fprintf(out, "%s0x%0*llX,%s", i % per_line == 0 ? "    " : " ", digits,
                 static_cast<unsigned long long>(numbers[i]),
                 i % per_line == per_line - 1 ? "\n" : "");
  // A full last line has already had its line break, so one is added only after a partial line:
  // ten numbers at four a line need it, twelve do not.
  std::fprintf(out, "%s};\n", numbers.size() % per_line ? "\n" : "");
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
  std::fprintf(out, "\n");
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
    // Recovers the byte count from the size of the number, which works because no code stored by
    // encoding_make begins with a zero byte. 0xB0A1 is written as {{0xB0,0xA1},2}.
    int length = code == 0 ? 0 : code < 0x100 ? 1 : code < 0x10000 ? 2 : 4;
    std::fprintf(out, "%s{{", i % 6 == 0 ? "    " : " ");
    for (int byte = 0; byte < length; ++byte)
      std::fprintf(out, "%s0x%X", byte ? "," : "", code >> 8 * (length - 1 - byte) & 0xFF);
    std::fprintf(out, "},%d},%s", length, i % 6 == 5 ? "\n" : "");
  }
  // The 65,536 entries at six a line leave four on the last line, which is therefore still open
  // here.
  std::fprintf(out, "\n};\n\n");
  std::fprintf(out,
               "// The code points beyond the Basic Multilingual Plane written as four-byte\n"
               "// codes, by code point.\n");
  runs_write(out, "kFourByteEncodeRuns", tables.four_byte_encode);
  std::fprintf(out,
               "// The code points beyond the Basic Multilingual Plane with a two-byte code.\n");
  // Guards against an empty array, as runs_write does for the runs.
  if (tables.supplementary_two_byte.empty()) fail("no two-byte code beyond the plane", 0);
  std::fprintf(out, "inline constexpr SupplementaryTwoByte kSupplementaryTwoByte[] = {\n");
  for (const auto& [code_point, code] : tables.supplementary_two_byte)
    std::fprintf(out, "    {0x%X, 0x%X},\n", code_point, code);
  std::fprintf(out, "};\n\n");
  std::fprintf(out,
               "// The codes that read as a character written in other bytes, so that a way\n"
               "// through UTF-8 and back changes them: their bytes and count.\n"
               "struct CodeNotKept {\n  unsigned char bytes[4];\n  unsigned char length;\n};\n\n"
               "inline constexpr CodeNotKept kCodesNotKept[] = {\n");
  // The codes are two or four bytes long; the bytes not written for a two-byte code are zero in
  // the header's array, and the length tells them apart.
  for (const std::string& code : codes_not_kept(tables)) {
    std::fprintf(out, "    {{");
    for (std::size_t byte = 0; byte < code.size(); ++byte)
      std::fprintf(out, "%s0x%X", byte ? "," : "", static_cast<unsigned char>(code[byte]));
    std::fprintf(out, "},%zu},\n", code.size());
  }
  std::fprintf(out, "};\n");
}

// The digests of every range of exhaustive.h through this machine's iconv.
struct Digests {
  // Each vector holds one digest a range, at the range's number, in step with the kept array it is
  // compared with.
  std::vector<std::uint64_t> pair;
  std::vector<std::uint64_t> four_byte;
  std::vector<std::uint64_t> scalar;
};

// Goes through reference_to_utf8 and reference_from_utf8, not reference_convert_one, so the
// digests also cover what is given for bytes that are no character and for texts cut short.
Digests digests_make() {
  Digests digests;
  for (int range = 0; range < kPairRanges; ++range) {
    // A fresh digest for each range lets a difference be traced to that range instead of only to
    // the whole.
    ExhaustiveDigest digest;
    exhaustive_pair_texts(range, [&](std::string_view text) {
      exhaustive_digest_decoding(&digest, reference_to_utf8, text);
    });
    digests.pair.push_back(digest.value);
  }
  for (int range = 0; range < kFourByteRanges; ++range) {
    ExhaustiveDigest digest;
    exhaustive_four_byte_texts(range, [&](std::string_view text) {
      exhaustive_digest_decoding(&digest, reference_to_utf8, text);
    });
    digests.four_byte.push_back(digest.value);
  }
  // Range 13 takes in U+D000 to U+D7FF only, as the surrogates after them are skipped.
  for (int range = 0; range < kScalarRanges; ++range) {
    ExhaustiveDigest digest;
    exhaustive_scalar_texts(range, [&](std::string_view text) {
      exhaustive_digest_encoding(&digest, reference_from_utf8, text);
    });
    digests.scalar.push_back(digest.value);
  }
  return digests;
}

// The ranges where `digests` differ from those kept in digests.h, in words,
// one a line.
std::string digests_differences(const Digests& digests) {
  // Stays empty when all ranges agree, which is what main takes as leave to make the tables.
  std::string differ;
  char line[96];
  for (int range = 0; range < kPairRanges; ++range)
    if (digests.pair[static_cast<std::size_t>(range)] != kPairDigests[range]) {
      std::snprintf(line, sizeof line, "  codes of one and two bytes with the first byte %02X\n",
                    static_cast<unsigned>(range));
      differ += line;
    }
  for (int range = 0; range < kFourByteRanges; ++range)
    if (digests.four_byte[static_cast<std::size_t>(range)] != kFourByteDigests[range]) {
      // Range 25 is named as 83 35 81 30 to 83 35 FE 39, from 25 / 10 = 2 and 25 % 10 = 5.
      std::snprintf(
          line, sizeof line, "  four-byte codes %02X %02X 81 30 to %02X %02X FE 39\n",
          static_cast<unsigned>(0x81 + range / 10), static_cast<unsigned>(0x30 + range % 10),
          static_cast<unsigned>(0x81 + range / 10), static_cast<unsigned>(0x30 + range % 10));
      differ += line;
    }
  for (int range = 0; range < kScalarRanges; ++range)
    if (digests.scalar[static_cast<std::size_t>(range)] != kScalarDigests[range]) {
      std::snprintf(line, sizeof line, "  UTF-8 of U+%04X to U+%04X\n",
                    static_cast<unsigned>(range) * 0x1000,
                    static_cast<unsigned>(range) * 0x1000 + 0xFFF);
      differ += line;
    }
  return differ;
}

void digests_write(std::FILE* out, const Digests& digests) {
  std::fprintf(out,
               "// The digests of every range of encoding/table_maker/exhaustive.h through the\n"
               "// catalogue's conversions, kept: what stored bytes read as and what typed text\n"
               "// is stored as, which no build may change. make_tables holds the build\n"
               "// machine's iconv to them before it makes the tables from it, and the test\n"
               "// EncodingExhaustive holds the compiled conversion to them.\n"
               "//\n"
               "// Written by `make_tables --digests` (encoding/table_maker/make_tables.cpp);\n"
               "// changed only with the conversion, on purpose.\n"
               "#pragma once\n\n#include <cstdint>\n\n");
  // The three array names and the order of the ranges must stay as digests_differences reads them,
  // since this output becomes the digests.h that this program is compiled with.
  numbers_write(out, "std::uint64_t", "kPairDigests", digests.pair, 4, 16);
  std::fprintf(out, "\n");
  numbers_write(out, "std::uint64_t", "kFourByteDigests", digests.four_byte, 4, 16);
  std::fprintf(out, "\n");
  numbers_write(out, "std::uint64_t", "kScalarDigests", digests.scalar, 4, 16);
}

// Opening empties a file that is already there, so main calls this only once its checks have
// passed. The result of fclose counts because buffered output may fail only when it is flushed
// there.
int file_write(const char* path, const auto& write) {
  std::FILE* out = std::fopen(path, "w");
  if (!out) return 0;
  write(out);
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // argc is tested first, so argv[1] is read only when it exists.
  const bool digests_only = argc == 3 && std::string_view(argv[1]) == "--digests";
  if (argc != 2 && !digests_only) {
    std::fprintf(stderr, "usage: make_tables TABLES.h\n       make_tables --digests DIGESTS.h\n");
    return 2;
  }
  // Must come before the digests, because the reference conversions use the descriptors opened
  // here.
  if (!reference_open()) fail("iconv lacks GB18030, CP936 or UTF-8", 0);
  Digests digests = digests_make();
  if (digests_only) {
    // Returns before any comparison, so new digests can be written even where they differ from the
    // kept ones.
    if (file_write(argv[2], [&](std::FILE* out) { digests_write(out, digests); })) return 0;
    std::perror("make_tables");
    return 1;
  }
  // The comparison comes before the output file is opened, so a machine that differs leaves an
  // earlier header untouched.
  std::string differ = digests_differences(digests);
  if (!differ.empty()) {
    std::fprintf(stderr,
                 "make_tables: this machine's iconv converts otherwise than the digests kept in "
                 "encoding/table_maker/digests.h say; no tables made. It differs in:\n%s",
                 differ.c_str());
    return 1;
  }
  Tables tables;
  // Both must run before tables_write, which compares the two directions to list the codes that
  // are not kept.
  decoding_make(&tables);
  encoding_make(&tables);
  if (!file_write(argv[1], [&](std::FILE* out) { tables_write(out, tables); })) {
    std::perror("make_tables");
    return 1;
  }
  return 0;
}
