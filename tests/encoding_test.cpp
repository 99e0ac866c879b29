// The encoding layer: character boundaries, and the conversions against
// their plain twin over every two-byte code.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "companions/import_check.h"
#include "encoding/char_boundary.h"
#include "encoding/convert.h"
#include "store/book_list.h"

namespace {

const std::string kNi = "\xC4\xE3";            // 你
const std::string kHao = "\xBA\xC3";           // 好
const std::string kGrin = "\x94\x39\xFC\x36";  // U+1F600, four bytes
const std::string kEuro = "\x80";              // the euro sign of code page 936
constexpr const char* kBad = "\xEF\xBF\xBD";   // U+FFFD

// The six two-byte codes whose characters take four bytes in UTF-8, and the
// widths of the catalogue's text fields.
const char* const kGrowing[] = {"\xFE\x51", "\xFE\x52", "\xFE\x53",
                                "\xFE\x6C", "\xFE\x76", "\xFE\x91"};
const std::size_t kWidths[] = {kTitleWidth, kAuthorWidth, kPublisherWidth, kPubDateWidth,
                               kPriceWidth};

struct Converted {
  std::string out;
  std::size_t used;
  std::size_t replaced;
};

Converted fast(const std::string& bytes, bool final = true, std::string prefix = "") {
  Converted c{std::move(prefix), 0, 0};
  c.used = encoding_to_utf8(bytes.data(), bytes.size(), final, kBad, &c.out, &c.replaced);
  return c;
}

Converted plain(const std::string& bytes, bool final = true, std::string prefix = "") {
  Converted c{std::move(prefix), 0, 0};
  c.used = encoding_to_utf8_plain(bytes.data(), bytes.size(), final, kBad, &c.out, &c.replaced);
  return c;
}

// Both conversions, with the text final and not, must agree in full.
void expect_twins_agree(const std::string& bytes) {
  SCOPED_TRACE(::testing::PrintToString(bytes));
  for (bool final : {true, false}) {
    Converted f = fast(bytes, final);
    Converted p = plain(bytes, final);
    ASSERT_EQ(f.out, p.out);
    ASSERT_EQ(f.used, p.used);
    ASSERT_EQ(f.replaced, p.replaced);
  }
}

std::string from_utf8(const std::string& utf8, int* valid = nullptr) {
  std::string out;
  int result = encoding_from_utf8(utf8.data(), utf8.size(), &out);
  if (valid) *valid = result;
  return out;
}

struct EncodingLayer : ::testing::Test {};

}  // namespace

TEST(EncodingCharPrefix, NeverEndsInsideACharacter) {
  struct Case {
    std::string bytes;
    std::size_t limit;
    std::size_t prefix;
  } cases[] = {
      {"", 5, 0},
      {"abc", 0, 0},
      {"abc", 2, 2},
      {"abc", 3, 3},
      {"abc", 9, 3},
      {kNi + kHao, 1, 0},
      {kNi + kHao, 2, 2},
      {kNi + kHao, 3, 2},
      {kNi + kHao, 4, 4},
      {"a" + kNi + kHao, 2, 1},
      {"a" + kNi + kHao, 4, 3},
      {kNi + "a" + kHao, 4, 3},
      {"\x81\x40\x81\x40", 3, 2},  // a second byte in the ASCII range
      {"\xFE\xFE"
       "ab",
       3, 3},
      {kGrin, 3, 0},
      {kGrin, 4, 4},
      {"ab" + kGrin, 5, 2},
      {kNi + kGrin + kHao, 5, 2},
      {kNi + kGrin + kHao, 7, 6},
      {kNi + kGrin + kHao, 8, 8},
      {kGrin + kGrin, 7, 4},
      {kEuro + kEuro, 1, 1},  // bytes that start no character stand alone
      {"\xFF"
       "a",
       1, 1},
      {"a\x81", 1, 1},  // a lead byte cut off by the end of the word
      {"a\x81", 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes) + " limit " + std::to_string(c.limit));
    EXPECT_EQ(encoding_char_prefix(c.bytes.data(), c.bytes.size(), c.limit), c.prefix);
  }
}

TEST_F(EncodingLayer, DecodesAsGb18030WithTheEuroOfCodePage936) {
  struct Case {
    std::string bytes;
    std::string utf8;
    std::size_t replaced;
  } cases[] = {
      {"", "", 0},
      {"ab\n", "ab\n", 0},
      {kNi + kHao, "你好", 0},
      {kGrin, "\xF0\x9F\x98\x80", 0},
      {"\xFE\x51", "\xF0\xA0\x82\x87", 0},  // 𠂇: two bytes, four in UTF-8
      {kEuro, "€", 0},
      {"a" + kEuro + kNi, "a€你", 0},
      {"\x81\x80", "亐", 0},  // 0x80 as a second byte is no euro sign
      {"\xFF", kBad, 1},
      {"\x81\x7F", std::string(kBad) + "\x7F", 1},
      {kNi + "\x81", "你" + std::string(kBad), 1},  // cut by the end
      {"\x81\x30\x81", std::string(kBad) + "0" + kBad, 2},
      {"\xFE\x39\xFE\x39", std::string(kBad) + "9" + kBad + "9", 2},  // beyond U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    Converted p = plain(c.bytes);
    EXPECT_EQ(p.out, c.utf8);
    EXPECT_EQ(p.used, c.bytes.size());
    EXPECT_EQ(p.replaced, c.replaced);
    expect_twins_agree(c.bytes);
  }
}

TEST_F(EncodingLayer, TwinsAgreeOnEveryTwoByteCodeAloneAndAtFullWidth) {
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int trail = 0x00; trail <= 0xFF; ++trail) {
      std::string code = {static_cast<char>(lead), static_cast<char>(trail)};
      expect_twins_agree(code);
      expect_twins_agree("a" + code + "b");
      for (std::size_t width : kWidths) {
        std::string field;
        while (field.size() + 2 <= width) field += code;
        expect_twins_agree(field);
      }
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(EncodingLayer, TwinsAgreeOnAByteAboveAsciiAtEveryPlaceOfAnEightByteWord) {
  // ASCII goes eight bytes at a time: after k ASCII bytes a lead byte falls
  // at each place of the first or second word, followed by a trail and more
  // ASCII, so that every word read in full holds it once at some place.
  for (std::size_t k = 0; k < 16; ++k) {
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
      for (int trail : {0x40, 0xA1}) {
        std::string text = std::string(k, 'a') + static_cast<char>(lead) +
                           static_cast<char>(trail) + std::string(16, 'b');
        expect_twins_agree(text);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST_F(EncodingLayer, TwinsAgreeOnFourByteCodesAndBytesThatStartNone) {
  const std::string cases[] = {
      "\x81\x30\x81\x30",  // U+0080
      "\x84\x31\xA4\x39",  // U+FFFF
      "\x90\x30\x81\x30",  // U+10000
      "\xE3\x32\x9A\x35",  // U+10FFFF
      "\x84\x31\xA5\x30",  // past the last four-byte code of the BMP
      "\x81\x30\x81",      // cut
      "\x81\x30\xFF\x30", kGrin + kGrin + "x" + kGrin,
      "\x80\x80\xFF\x80", std::string("\0\x81\0", 3),
  };
  for (const std::string& bytes : cases) expect_twins_agree(bytes);
}

TEST_F(EncodingLayer, OutputGrowsPastEveryGuessWithoutOverrun) {
  // Text that doubles, text that triples, and text whose replacement is longer
  // than itself; long enough to outgrow any room made from the input's size.
  for (const std::string& unit : {std::string(kGrowing[0]), std::string(kGrowing[5]), kEuro,
                                  std::string("\xFF"), "a" + std::string(kGrowing[3])}) {
    std::string bytes;
    while (bytes.size() < 100000) bytes += unit;
    Converted f = fast(bytes, true, "already there");
    Converted p = plain(bytes, true, "already there");
    EXPECT_EQ(f.out, p.out);
    EXPECT_EQ(f.used, bytes.size());
  }
  // A long replacement, many times over.
  std::string bytes(5000, '\xFF');
  std::string long_bad(40, '#');
  std::string out;
  EXPECT_EQ(encoding_to_utf8(bytes.data(), bytes.size(), true, long_bad, &out), bytes.size());
  EXPECT_EQ(out.size(), 5000u * 40);
}

TEST_F(EncodingLayer, ConversionInPlaceWritesOnlyIntoItsRoomAndGoesOnWithMore) {
  std::string text;
  for (int i = 0; i < 20; ++i)
    text += "ab" + std::string(kGrowing[i % 6]) + kEuro + "\xFF" + kNi + kGrin + "0123456789";
  const std::string whole = plain(text).out;
  for (std::size_t room : {0, 1, 15, 16, 17, 23, 64}) {
    SCOPED_TRACE(room);
    std::string out;
    std::size_t at = 0;
    for (int calls = 0; calls < 10000; ++calls) {
      std::vector<char> buffer(room);  // exactly the room: the sanitizers see any overrun
      std::size_t used = 0;
      std::size_t written = 0;
      int done = encoding_to_utf8_into(text.data() + at, text.size() - at, true, kBad,
                                       buffer.data(), room, &used, &written);
      ASSERT_LE(written, room);
      out.append(buffer.data(), written);
      at += used;
      if (done) break;
      if (room < 16) {
        EXPECT_EQ(used, 0u);  // too little room for any step
        break;
      }
    }
    if (room >= 16) {
      EXPECT_EQ(out, whole);
      EXPECT_EQ(at, text.size());
    }
  }
}

TEST_F(EncodingLayer, ACutCharacterWaitsForTheNextCall) {
  // Split anywhere, fed in two calls, the text comes out whole.
  std::string text = "a" + kNi + kGrin + kEuro + std::string(kGrowing[2]) + "\xFF" + kHao;
  Converted whole = plain(text);
  for (std::size_t split = 0; split <= text.size(); ++split) {
    SCOPED_TRACE(split);
    for (auto convert : {encoding_to_utf8, encoding_to_utf8_plain}) {
      std::string out;
      std::size_t used = convert(text.data(), split, false, kBad, &out, nullptr);
      convert(text.data() + used, text.size() - used, true, kBad, &out, nullptr);
      EXPECT_EQ(out, whole.out);
    }
  }
}

TEST_F(EncodingLayer, EncodesInGbkWhereItCanAndGb18030Otherwise) {
  struct Case {
    std::string utf8;
    std::string bytes;
    int valid;
  } cases[] = {
      {"", "", 1},
      {"你好ab", kNi + kHao + "ab", 1},
      {"€", kEuro, 1},                      // as the original console stored it
      {"\xF0\xA0\x82\x87", "\xFE\x51", 1},  // 𠂇
      {"\xF0\x9F\x98\x80", kGrin, 1},
      {"\xC2\x80", "\x81\x30\x81\x30", 1},  // U+0080
      {"A\xF3\xA0\x81\x81"
       "B",
       "A\xD3\x36\x9C\x33"
       "B",
       1},  // the tag character U+E0041
      // A flag: U+1F3F4 and six tag characters.
      {"🏴󠁧󠁢󠁳󠁣󠁴󠁿",
       "\x94\x39\xC8\x32\xD3\x36\xA0\x31\xD3\x36\x9F\x36\xD3\x36\xA1\x33"
       "\xD3\x36\x9F\x37\xD3\x36\xA1\x34\xD3\x36\xA2\x35",
       1},
      {"\xEE\xA0\x96", "\xFE\x51", 1},  // U+E816, as GB18030-2005 coded it
      {"a\xFF"
       "b",
       "a?b", 0},
      {"\xE4\xBD", "??", 0},       // the first two bytes of 你
      {"\xED\xA0\x80", "???", 0},  // an encoded surrogate
      {"\xC0\xAF", "??", 0},       // an overlong slash
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.utf8));
    int valid = -1;
    EXPECT_EQ(from_utf8(c.utf8, &valid), c.bytes);
    EXPECT_EQ(valid, c.valid);
  }
}

TEST_F(EncodingLayer, EveryTwoByteCodeComesBackAsItWas) {
  // Typed on a UTF-8 console, every character of a two-byte code is stored
  // as that code again, except the euro sign, which code page 936 stores as
  // 0x80.
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      std::string code = {static_cast<char>(lead), static_cast<char>(trail)};
      Converted p = plain(code);
      if (p.replaced) continue;
      SCOPED_TRACE(::testing::PrintToString(code));
      EXPECT_EQ(from_utf8(p.out), p.out == "€" ? kEuro : code);
    }
  }
}

TEST_F(EncodingLayer, ConversionIntoABufferStaysInsideIt) {
  char out[4];
  std::size_t length = 99;
  bool valid = false;
  EXPECT_TRUE(encoding_from_utf8_into("你好", 6, out, sizeof out, &length, &valid));
  EXPECT_EQ(std::string(out, length), kNi + kHao);
  EXPECT_TRUE(valid);
  EXPECT_FALSE(encoding_from_utf8_into("你好a", 7, out, sizeof out, &length, &valid));
  EXPECT_FALSE(encoding_from_utf8_into("abc\xFF\xFF", 5, out, sizeof out, &length, &valid));
  EXPECT_FALSE(encoding_from_utf8_into("abc\xF0\x9F\x98\x80", 7, out, sizeof out, &length, &valid));
  EXPECT_TRUE(
      encoding_from_utf8_into("a\xFF"
                              "b",
                              3, out, sizeof out, &length, &valid));
  EXPECT_EQ(std::string(out, length), "a?b");
  EXPECT_FALSE(valid);
}

namespace {

struct FromUtf8 {
  std::string out;
  int valid;
};

FromUtf8 from_utf8_fast(const std::string& utf8, const std::string& prefix = "") {
  FromUtf8 r{prefix, 0};
  r.valid = encoding_from_utf8(utf8.data(), utf8.size(), &r.out);
  return r;
}

FromUtf8 from_utf8_plain(const std::string& utf8, const std::string& prefix = "") {
  FromUtf8 r{prefix, 0};
  r.valid = encoding_from_utf8_plain(utf8.data(), utf8.size(), &r.out);
  return r;
}

void expect_from_utf8_twins_agree(const std::string& utf8) {
  SCOPED_TRACE(::testing::PrintToString(utf8));
  FromUtf8 fast = from_utf8_fast(utf8, "x");
  FromUtf8 plain = from_utf8_plain(utf8, "x");
  ASSERT_EQ(fast.out, plain.out);
  ASSERT_EQ(fast.valid, plain.valid);
  // Into a field: the same bytes whenever it takes the text, and never a
  // byte past its room.
  char field[64] = {};
  std::size_t length = 0;
  const std::size_t need = plain.out.size() - 1;
  if (encoding_from_utf8_fits(utf8.data(), utf8.size(), field, sizeof field, &length)) {
    ASSERT_EQ(std::string(field, length), plain.out.substr(1));
    ASSERT_EQ(std::string(field + length, sizeof field - length),
              std::string(sizeof field - length, '\0'));
    ASSERT_EQ(plain.valid, 1);
    for (unsigned char c : utf8) ASSERT_TRUE(c > ' ' && c != 0x7F);
    for (std::size_t i = 0; i + 1 < utf8.size(); ++i)
      ASSERT_FALSE(utf8[i] == '\xC2' && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F);
    ASSERT_EQ(encoding_from_utf8_fits(utf8.data(), utf8.size(), field, need, &length), 1);
    if (need > 0) {
      field[need - 1] = '#';
      ASSERT_EQ(encoding_from_utf8_fits(utf8.data(), utf8.size(), field, need - 1, &length), 0);
      ASSERT_EQ(field[need - 1], '#');
    }
  }
}

// Every sequence of two or three bytes a lead byte can start, valid or not
// (overlong forms and surrogates included): the code point's bits with any
// lead from 0xC0 to 0xEF.
std::string utf8_sequence(uint32_t code, std::size_t size) {
  if (size == 2)
    return {static_cast<char>(0xC0 | (code >> 6 & 0x1F)), static_cast<char>(0x80 | (code & 0x3F))};
  return {static_cast<char>(0xE0 | (code >> 12 & 0x0F)),
          static_cast<char>(0x80 | (code >> 6 & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
}

}  // namespace

TEST_F(EncodingLayer, FromUtf8TwinsAgreeOnEverySequenceOfTwoAndThreeBytes) {
  for (uint32_t code = 0; code < (1u << 11); ++code) {
    std::string two = utf8_sequence(code, 2);
    expect_from_utf8_twins_agree(two);
    expect_from_utf8_twins_agree("a" + two + "b" + two);
  }
  for (uint32_t code = 0; code < (1u << 16); ++code) {
    std::string three = utf8_sequence(code, 3);
    expect_from_utf8_twins_agree(three);
    expect_from_utf8_twins_agree(three + "a" + three + three);
  }
}

TEST_F(EncodingLayer, FromUtf8TwinsAgreeOnFourByteCharactersAndBrokenSequences) {
  const std::string texts[] = {
      "",
      "abc",
      "€€€",
      "你好",
      "\xF0\x9F\x98\x80",
      "好\xF0\x9F\x98\x80好",
      "\xF0\xA0\x80\x80字",
      "\xC3",
      "a\xC3",
      "\xE4\xBD",
      "好\xE4\xBD",
      "\xC3\x28",
      "\x80",
      "\xBF好",
      "\xFF\xFE",
      "\xC0\xAF",
      "\xE0\x80\xAF",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      "\xF8\x88\x80\x80\x80",
      "好\xC3\x28好",
      "€\xE2\x82",
      std::string("a\0b", 3),
      "a b",
      "好\t",
      "\x7F",
      "a\x1B[2J",
      "好\r\n",
      "\xC2\x85",
      "\xC2\xA0好",
  };
  for (const std::string& text : texts) expect_from_utf8_twins_agree(text);
  FromUtf8 broken = from_utf8_fast("好\xC3\x28好");
  EXPECT_EQ(broken.valid, 0);
  EXPECT_EQ(broken.out, kHao + "?(" + kHao);
}

namespace {

std::string utf8_of(uint32_t code) {
  std::string s;
  if (code < 0x80) {
    s += static_cast<char>(code);
  } else if (code < 0x800) {
    s += static_cast<char>(0xC0 | code >> 6);
    s += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    s += static_cast<char>(0xE0 | code >> 12);
    s += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | code >> 18);
    s += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (code & 0x3F));
  }
  return s;
}

// The private-use characters that GB18030-2005 coded in two bytes, the code
// it gave each, and the character today's table reads that code as.
struct OldPrivateUse {
  uint32_t typed;
  const char* stored;
  uint32_t read_back;
};
const OldPrivateUse kOldPrivateUse[] = {
    {0xE78D, "\xA6\xD9", 0xFE10},  {0xE78E, "\xA6\xDA", 0xFE12},  {0xE78F, "\xA6\xDB", 0xFE11},
    {0xE790, "\xA6\xDC", 0xFE13},  {0xE791, "\xA6\xDD", 0xFE14},  {0xE792, "\xA6\xDE", 0xFE15},
    {0xE793, "\xA6\xDF", 0xFE16},  {0xE794, "\xA6\xEC", 0xFE17},  {0xE795, "\xA6\xED", 0xFE18},
    {0xE796, "\xA6\xF3", 0xFE19},  {0xE816, "\xFE\x51", 0x20087}, {0xE817, "\xFE\x52", 0x20089},
    {0xE818, "\xFE\x53", 0x200CC}, {0xE81E, "\xFE\x59", 0x9FB4},  {0xE826, "\xFE\x61", 0x9FB5},
    {0xE82B, "\xFE\x66", 0x9FB6},  {0xE82C, "\xFE\x67", 0x9FB7},  {0xE831, "\xFE\x6C", 0x215D7},
    {0xE832, "\xFE\x6D", 0x9FB8},  {0xE83B, "\xFE\x76", 0x2298F}, {0xE843, "\xFE\x7E", 0x9FB9},
    {0xE854, "\xFE\x90", 0x9FBA},  {0xE855, "\xFE\x91", 0x241FE}, {0xE864, "\xFE\xA0", 0x9FBB},
};

const OldPrivateUse* old_private_use(uint32_t code) {
  for (const OldPrivateUse& old : kOldPrivateUse)
    if (old.typed == code) return &old;
  return nullptr;
}

// A row of seven columns for the import's checks, every field "1"; the
// second is the title.
struct TitleRow {
  ImportColumns columns;
  CsvRow row;
};

TitleRow title_row_make() {
  TitleRow r{};
  for (std::size_t i = 0; i < kBookFieldCount; ++i) r.columns.at[i] = i;
  r.columns.count = kBookFieldCount;
  r.row.fields.assign(kBookFieldCount, "1");
  r.row.count = kBookFieldCount;
  r.row.line = 2;
  return r;
}

}  // namespace

TEST_F(EncodingLayer, EveryScalarValueIsStoredAndReadsBackAsTyped) {
  // Each character alone, through the table path and the plain twin, and as
  // the title of a row through the import's checks, which convert each field
  // with encoding_from_utf8 as the console converts each typed word; read
  // back through encoding_to_utf8, as the listing and the export read it.
  TitleRow title = title_row_make();
  ImportErrors errors{};
  BookRecord record{};
  std::string fast;
  std::string plain;
  std::string back;
  std::vector<std::string> wrong;
  std::size_t refused = 0;
  for (uint32_t code = 1; code <= 0x10FFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    const std::string typed = utf8_of(code);
    fast.clear();
    plain.clear();
    back.clear();
    int fast_valid = encoding_from_utf8(typed.data(), typed.size(), &fast);
    int plain_valid = encoding_from_utf8_plain(typed.data(), typed.size(), &plain);
    std::size_t replaced = 0;
    encoding_to_utf8(fast.data(), fast.size(), true, kBad, &back, &replaced);
    title.row.fields[1] = typed;
    int imported = import_row_read(title.columns, title.row, &record, &errors);
    const OldPrivateUse* old = old_private_use(code);
    // Blanks and control characters are stored as typed, but the import
    // refuses them on purpose: no query of the console could find them.
    const bool import_refuses = code <= 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
    if (import_refuses) ++refused;
    bool right = fast_valid == 1 && plain_valid == 1 && fast == plain && !fast.empty() &&
                 replaced == 0 && back == (old ? utf8_of(old->read_back) : typed) &&
                 (!old || fast == old->stored) && imported == (import_refuses ? 0 : 1) &&
                 (import_refuses ||
                  (fast == std::string(record.title, fast.size()) &&
                   (fast.size() == sizeof record.title || record.title[fast.size()] == '\0')));
    if (!right) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
      wrong.push_back(std::string(name) + " stored " + ::testing::PrintToString(fast) + " valid " +
                      std::to_string(fast_valid) + ", plain " + ::testing::PrintToString(plain) +
                      " valid " + std::to_string(plain_valid) + ", read back " +
                      ::testing::PrintToString(back) + ", imported " + std::to_string(imported));
    }
  }
  EXPECT_EQ(wrong, std::vector<std::string>{});
  EXPECT_EQ(errors.count, refused);
}

TEST_F(EncodingLayer, InATextEachCharacterIsStoredAsItIsAlone) {
  // Every scalar value again, in runs of 61 with an ASCII letter after every
  // seventh: within a text, where one kind of character meets another, each
  // is stored as it is alone.
  std::string text;
  std::string alone;
  std::string single;
  auto check = [&] {
    SCOPED_TRACE(::testing::PrintToString(text));
    FromUtf8 fast = from_utf8_fast(text);
    FromUtf8 plain = from_utf8_plain(text);
    EXPECT_EQ(fast.out, alone);
    EXPECT_EQ(plain.out, alone);
    EXPECT_EQ(fast.valid, 1);
    EXPECT_EQ(plain.valid, 1);
    text.clear();
    alone.clear();
  };
  for (uint32_t code = 1; code <= 0x10FFFF && !HasFailure(); ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    const std::string typed = utf8_of(code);
    single.clear();
    encoding_from_utf8_plain(typed.data(), typed.size(), &single);
    text += typed;
    alone += single;
    if (code % 7 == 0) {
      text += 'a';
      alone += 'a';
    }
    if (code % 61 == 0) check();
  }
  check();
}
