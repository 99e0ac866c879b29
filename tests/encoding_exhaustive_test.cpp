// Every one-, two- and four-byte code and every Unicode scalar value through
// the catalogue's conversions, and the encodings of the files the import
// reads through the program's own decoder. Held to the digests kept in the
// repository (encoding/table_maker/digests.h), which need no iconv where the
// test runs; and, where the test has iconv itself (BOOKCAT_ICONV_REFERENCE),
// to iconv text by text, with broken sequences beside them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "encoding/convert.h"
#include "encoding/text_decoder.h"
#include "encoding/table_maker/digests.h"
#include "encoding/table_maker/exhaustive.h"
#ifdef BOOKCAT_ICONV_REFERENCE
#include "companion_run.h"
#include "encoding/table_maker/iconv_reference.h"
#include "session.h"
#endif

namespace {

std::size_t to_utf8_fast(const char* bytes, std::size_t size, bool final, std::string_view bad,
                         std::string* out, std::size_t* replaced) {
  return encoding_to_utf8(bytes, size, final, bad, out, replaced);
}

std::size_t to_utf8_plain(const char* bytes, std::size_t size, bool final, std::string_view bad,
                          std::string* out, std::size_t* replaced) {
  return encoding_to_utf8_plain(bytes, size, final, bad, out, replaced);
}

// The conversion into a room of its own, as the listing uses it: exactly
// the room the text needs at most, in calls that go on while room lasts.
std::size_t to_utf8_into(const char* bytes, std::size_t size, bool final, std::string_view bad,
                         std::string* out, std::size_t* replaced) {
  std::size_t at = 0;
  std::vector<char> room(64);
  for (;;) {
    std::size_t used = 0;
    std::size_t written = 0;
    int done = encoding_to_utf8_into(bytes + at, size - at, final, bad, room.data(), room.size(),
                                     &used, &written, replaced);
    out->append(room.data(), written);
    at += used;
    if (done) return at;
  }
}

int from_utf8_fast(const char* bytes, std::size_t size, std::string* out) {
  return encoding_from_utf8(bytes, size, out);
}

int from_utf8_plain(const char* bytes, std::size_t size, std::string* out) {
  return encoding_from_utf8_plain(bytes, size, out);
}

struct Decoding {
  const char* name;
  ExhaustiveToUtf8 convert;
};
const Decoding kDecodings[] = {
    {"encoding_to_utf8", to_utf8_fast},
    {"encoding_to_utf8_plain", to_utf8_plain},
    {"encoding_to_utf8_into", to_utf8_into},
};

struct Encoding {
  const char* name;
  ExhaustiveFromUtf8 convert;
};
const Encoding kEncodings[] = {
    {"encoding_from_utf8", from_utf8_fast},
    {"encoding_from_utf8_plain", from_utf8_plain},
};

std::string range_name(const char* kind, int range) {
  return kind + (" " + std::to_string(range));
}

}  // namespace

TEST(EncodingExhaustive, EveryRangeGivesTheKeptDigests) {
  for (const Decoding& decoding : kDecodings) {
    SCOPED_TRACE(decoding.name);
    std::vector<std::string> differ;
    for (int range = 0; range < kPairRanges; ++range) {
      ExhaustiveDigest digest;
      exhaustive_pair_texts(range, [&](std::string_view text) {
        exhaustive_digest_decoding(&digest, decoding.convert, text);
      });
      if (digest.value != kPairDigests[range]) differ.push_back(range_name("first byte", range));
    }
    for (int range = 0; range < kFourByteRanges; ++range) {
      ExhaustiveDigest digest;
      exhaustive_four_byte_texts(range, [&](std::string_view text) {
        exhaustive_digest_decoding(&digest, decoding.convert, text);
      });
      if (digest.value != kFourByteDigests[range])
        differ.push_back(range_name("four-byte range", range));
    }
    EXPECT_EQ(differ, std::vector<std::string>{});
  }
  for (const Encoding& encoding : kEncodings) {
    SCOPED_TRACE(encoding.name);
    std::vector<std::string> differ;
    for (int range = 0; range < kScalarRanges; ++range) {
      ExhaustiveDigest digest;
      exhaustive_scalar_texts(range, [&](std::string_view text) {
        exhaustive_digest_encoding(&digest, encoding.convert, text);
      });
      if (digest.value != kScalarDigests[range])
        differ.push_back(range_name("code points from 0x1000 times", range));
    }
    EXPECT_EQ(differ, std::vector<std::string>{});
  }
}

// The codes a way through UTF-8 and back changes, counted among others,
// are exactly those whose bytes come back otherwise; a byte that begins one
// but is the second of another code starts none.
TEST(EncodingExhaustive, CodesNotKeptAreThoseAWayThroughUtf8Changes) {
  std::vector<std::string> wrong;
  auto check = [&](std::string_view code) {
    std::string utf8;
    std::size_t replaced = 0;
    encoding_to_utf8(code.data(), code.size(), true, "?", &utf8, &replaced);
    std::string back;
    encoding_from_utf8(utf8.data(), utf8.size(), &back);
    std::size_t expected = replaced == 0 && back != code ? 1 : 0;
    std::string among = "a" + std::string(code) + "\xB0\xA1" + std::string(code);
    if (encoding_not_kept_count(code.data(), code.size()) != expected ||
        encoding_not_kept_count(among.data(), among.size()) != 2 * expected)
      if (wrong.size() < 20) wrong.push_back(::testing::PrintToString(std::string(code)));
  };
  for (int range = 0; range < kPairRanges; ++range) exhaustive_pair_texts(range, check);
  for (int range = 0; range < kFourByteRanges; ++range) exhaustive_four_byte_texts(range, check);
  EXPECT_EQ(wrong, std::vector<std::string>{});
  EXPECT_EQ(encoding_not_kept_count("\xA2\xE3", 2), 1u);
  EXPECT_EQ(encoding_not_kept_count("\x81\xA2\xE3\x40", 4), 0u);
  EXPECT_EQ(encoding_not_kept_count("\xB0\x95\x32\x90\x31", 5), 0u);
  EXPECT_EQ(encoding_not_kept_count("\x95\x32\x90\x31\xA2\xE3\x80", 7), 2u);
  EXPECT_EQ(encoding_not_kept_count("\xA2", 1), 0u);
  EXPECT_EQ(encoding_not_kept_count("\x95\x32\x90", 3), 0u);
}

#ifdef BOOKCAT_ICONV_REFERENCE

namespace {

// What a conversion gives for one text: its bytes, and the bytes used and
// replaced or whether all was text.
struct Outcome {
  std::string out;
  std::size_t used = 0;
  std::size_t replaced = 0;
  int valid = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome decoded(ExhaustiveToUtf8 convert, std::string_view text, bool final) {
  Outcome outcome;
  outcome.used =
      convert(text.data(), text.size(), final, kExhaustiveBad, &outcome.out, &outcome.replaced);
  return outcome;
}

Outcome encoded(ExhaustiveFromUtf8 convert, std::string_view text) {
  Outcome outcome;
  outcome.valid = convert(text.data(), text.size(), &outcome.out);
  return outcome;
}

std::string words(const Outcome& outcome) {
  return ::testing::PrintToString(outcome.out) + " used " + std::to_string(outcome.used) +
         " replaced " + std::to_string(outcome.replaced) + " valid " +
         std::to_string(outcome.valid);
}

// The texts where the program's conversions and iconv's differ, in words;
// the first few.
using Differences = std::vector<std::string>;

void difference_add(Differences* found, std::string_view text, const char* how, const char* name,
                    const Outcome& got, const Outcome& expected) {
  if (found->size() < 20)
    found->push_back(::testing::PrintToString(std::string(text)) + how + ": " + name + " " +
                     words(got) + ", iconv " + words(expected));
}

void differences_decoding(Differences* found, std::string_view text) {
  for (bool final : {true, false}) {
    Outcome expected = decoded(reference_to_utf8, text, final);
    for (const Decoding& decoding : kDecodings) {
      Outcome got = decoded(decoding.convert, text, final);
      if (!(got == expected))
        difference_add(found, text, final ? "" : " (not final)", decoding.name, got, expected);
    }
  }
}

void differences_encoding(Differences* found, std::string_view text) {
  Outcome expected = encoded(reference_from_utf8, text);
  for (const Encoding& encoding : kEncodings) {
    Outcome got = encoded(encoding.convert, text);
    if (!(got == expected)) difference_add(found, text, "", encoding.name, got, expected);
  }
}

}  // namespace

TEST(EncodingExhaustive, EveryCodeAndScalarValueAsIconvGivesIt) {
  ASSERT_TRUE(reference_open());
  Differences differences;
  for (int range = 0; range < kPairRanges; ++range)
    exhaustive_pair_texts(range,
                          [&](std::string_view text) { differences_decoding(&differences, text); });
  for (int range = 0; range < kFourByteRanges; ++range)
    exhaustive_four_byte_texts(
        range, [&](std::string_view text) { differences_decoding(&differences, text); });
  for (int range = 0; range < kScalarRanges; ++range)
    exhaustive_scalar_texts(
        range, [&](std::string_view text) { differences_encoding(&differences, text); });
  EXPECT_EQ(differences, std::vector<std::string>{});
}

TEST(EncodingExhaustive, BrokenSequencesAsIconvGivesThem) {
  // Three bytes that begin a four-byte code, whatever the third; four whose
  // last two are anything, after two first bytes at either end of the
  // range.
  ASSERT_TRUE(reference_open());
  Differences differences;
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int second = 0x30; second <= 0x39; ++second)
      for (int third = 0; third <= 0xFF; ++third) {
        const char text[] = {static_cast<char>(lead), static_cast<char>(second),
                             static_cast<char>(third)};
        differences_decoding(&differences, std::string_view(text, 3));
      }
  for (const char* start : {"\x81\x30", "\x84\x31", "\x90\x30", "\xE3\x32", "\xFE\x39"})
    for (int third = 0; third <= 0xFF; ++third)
      for (int fourth = 0; fourth <= 0xFF; ++fourth) {
        const char text[] = {start[0], start[1], static_cast<char>(third),
                             static_cast<char>(fourth)};
        differences_decoding(&differences, std::string_view(text, 4));
      }
  // UTF-8: every two bytes, every three that begin with a lead of three,
  // four after every lead of four or more with every second byte.
  for (int first = 0; first <= 0xFF; ++first)
    for (int second = 0; second <= 0xFF; ++second) {
      const char text[] = {static_cast<char>(first), static_cast<char>(second)};
      differences_encoding(&differences, std::string_view(text, 2));
    }
  for (int first = 0xE0; first <= 0xEF; ++first)
    for (int second = 0; second <= 0xFF; ++second)
      for (int third = 0; third <= 0xFF; ++third) {
        const char text[] = {static_cast<char>(first), static_cast<char>(second),
                             static_cast<char>(third)};
        differences_encoding(&differences, std::string_view(text, 3));
      }
  for (int first = 0xF0; first <= 0xFF; ++first)
    for (int second = 0; second <= 0xFF; ++second)
      for (int rest : {0x80, 0xBF, 0x41, 0xC0})
        for (std::size_t size : {3, 4, 5}) {
          const char text[] = {static_cast<char>(first), static_cast<char>(second),
                               static_cast<char>(rest), static_cast<char>(0x80 | (rest & 0x3F)),
                               static_cast<char>(rest)};
          differences_encoding(&differences, std::string_view(text, size));
        }
  EXPECT_EQ(differences, std::vector<std::string>{});
}

namespace {

// The texts where text_decoder_feed and iconv differ for `name`, fed whole
// or as two pieces cut before the last byte, in words; the first few.
void feed_check(const char* name, std::string_view text, Differences* found) {
  for (std::size_t cut : {text.size(), text.size() - 1}) {
    TextDecoder decoder{};
    ASSERT_TRUE(text_decoder_open(&decoder, name));
    std::string got;
    std::string got_rest;
    int got_first = text_decoder_feed(&decoder, text.data(), cut, cut == text.size(), &got);
    int got_second = cut == text.size() ? 1
                                        : text_decoder_feed(&decoder, text.data() + cut,
                                                            text.size() - cut, true, &got_rest);
    text_decoder_release(&decoder);
    std::string expected;
    std::string waiting;
    std::string expected_rest;
    std::string no_more;
    int expected_first =
        reference_text_feed(name, text.data(), cut, cut == text.size(), &expected, &waiting);
    int expected_second = 1;
    if (cut != text.size()) {
      std::string joined = waiting + std::string(text.substr(cut));
      expected_second =
          reference_text_feed(name, joined.data(), joined.size(), true, &expected_rest, &no_more);
    }
    if (std::tie(got_first, got, got_second, got_rest) !=
            std::tie(expected_first, expected, expected_second, expected_rest) &&
        found->size() < 20)
      found->push_back(std::string(name) + " " + ::testing::PrintToString(std::string(text)) +
                       " cut at " + std::to_string(cut) + ": " + std::to_string(got_first) +
                       ::testing::PrintToString(got) + std::to_string(got_second) +
                       ::testing::PrintToString(got_rest) + ", iconv " +
                       std::to_string(expected_first) + ::testing::PrintToString(expected) +
                       std::to_string(expected_second) + ::testing::PrintToString(expected_rest));
  }
}

std::string bytes_of(std::initializer_list<int> values) {
  std::string text;
  for (int value : values) text.push_back(static_cast<char>(value));
  return text;
}

}  // namespace

TEST(EncodingExhaustive, FileTextDecodesAsIconvDecodesIt) {
  // Each encoding the program reads itself: UTF-8 of every two bytes and of
  // every three or four after a lead byte above 0xDF; UTF-16 of every unit
  // alone and cut, every high surrogate before a low one, another high one,
  // ASCII or the end; GB18030 of every two bytes, every four-byte code and
  // every three bytes that begin one.
  Differences utf8;
  for (int first = 0; first <= 0xFF; ++first)
    for (int second = 0; second <= 0xFF; ++second) {
      feed_check("UTF-8", bytes_of({first, second}), &utf8);
      if (first >= 0xE0)
        for (int third = 0; third <= 0xFF; ++third) {
          feed_check("UTF-8", bytes_of({first, second, third}), &utf8);
          if (first >= 0xF0 && (third == 0x80 || third == 0xBF || third == 0x41))
            feed_check("UTF-8", bytes_of({first, second, third, 0x80}), &utf8);
        }
    }
  EXPECT_EQ(utf8, std::vector<std::string>{});
  for (const char* name : {"UTF-16LE", "utf-16be"}) {
    Differences utf16;
    const bool little = name[4] == '1' && (name[6] == 'L' || name[6] == 'l');
    auto unit = [&](int value) {
      return little ? bytes_of({value & 0xFF, value >> 8}) : bytes_of({value >> 8, value & 0xFF});
    };
    for (int value = 0; value <= 0xFFFF; ++value) {
      feed_check(name, unit(value), &utf16);
      feed_check(name, unit(value) + "A", &utf16);
      if (value >= 0xD800 && value <= 0xDBFF)
        for (int next : {0xDC00, 0xDE37, 0xDFFF, 0xD800, 0x0041, 0xE000})
          feed_check(name, unit(value) + unit(next), &utf16);
    }
    EXPECT_EQ(utf16, std::vector<std::string>{});
  }
  Differences gb18030;
  for (int range = 0; range < kPairRanges; ++range)
    exhaustive_pair_texts(range,
                          [&](std::string_view text) { feed_check("GB18030", text, &gb18030); });
  for (int range = 0; range < kFourByteRanges; ++range)
    exhaustive_four_byte_texts(range, [&](std::string_view text) {
      feed_check("GB18030", text, &gb18030);
      feed_check("GB18030", text.substr(0, 3), &gb18030);
    });
  EXPECT_EQ(gb18030, std::vector<std::string>{});
}

#endif

#ifdef BOOKCAT_ICONV_REFERENCE

// A build machine whose iconv reads one code and writes one character
// otherwise than the digests kept say stops the build: the table maker
// names the two ranges and makes no tables.
TEST(EncodingExhaustive, TheTableMakerStopsWhereTheMachinesIconvDiffers) {
  std::string folder = session_folder_make();
  CompanionOptions options;
  options.environment = {std::string("LD_PRELOAD=") + BOOKCAT_ICONV_READS_OTHERWISE,
                         "ASAN_OPTIONS=verify_asan_link_order=0"};
  CompanionResult result = companion_run(BOOKCAT_TABLE_MAKER, {"tables.h"}, folder, "", options);
  EXPECT_EQ(result.errors,
            "make_tables: this machine's iconv converts otherwise than the digests kept in "
            "encoding/table_maker/digests.h say; no tables made. It differs in:\n"
            "  codes of one and two bytes with the first byte B0\n"
            "  UTF-8 of U+5000 to U+5FFF\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(folder_names(folder), std::vector<std::string>{});
  session_folder_remove(folder);
}

#endif
