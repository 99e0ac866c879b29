// A field as a UTF-8 console shows it (encoding/shown_utf8.h): the listing's
// one-pass conversion against its plain twin over every code, at every
// place of a word, past the text's NUL and at the worst growth; and the
// twin against what the listing printed before, a conversion to UTF-8 and
// then a second look for controls.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "encoding/convert.h"
#include "encoding/shown_utf8.h"
#include "store/book_list.h"

namespace {

const std::size_t kWidths[] = {kTitleWidth, kAuthorWidth, kPublisherWidth, kPubDateWidth,
                               kPriceWidth};

// The fast conversion of a field of `width` bytes, written into room of
// exactly encoding_shown_utf8_room(width) bytes, so that the sanitizers see
// any write past it.
std::string shown_fast(const std::string& field, std::size_t width) {
  std::string padded = field.substr(0, width);
  padded.resize(width, '\0');
  std::vector<char> input(padded.begin(), padded.end());  // exactly the width, as in a record
  std::vector<char> room(encoding_shown_utf8_room(width));
  std::size_t written = encoding_to_shown_utf8(input.data(), width, room.data());
  EXPECT_LE(written, room.size());
  return std::string(room.data(), written);
}

std::string shown_plain(const std::string& text) {
  std::string out;
  encoding_to_shown_utf8_plain(text.data(), text.size(), &out);
  return out;
}

// What the listing printed before: the text converted to UTF-8 with "?" for
// bytes that start no character, then C0 controls, DEL and the C1 controls
// (C2 80 to C2 9F) made "?" in a second pass.
std::string shown_before(const std::string& text) {
  std::string utf8;
  encoding_to_utf8_plain(text.data(), text.size(), true, "?", &utf8);
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(utf8[i]);
    unsigned char next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      out += '?';
      ++i;
    } else {
      out += byte < 0x20 || byte == 0x7F ? '?' : utf8[i];
    }
  }
  return out;
}

// The field's text is its bytes up to the first NUL within the width.
std::string text_of(const std::string& field, std::size_t width) {
  std::string text = field.substr(0, width);
  std::size_t nul = text.find('\0');
  return nul == std::string::npos ? text : text.substr(0, nul);
}

// The fast conversion gives the twin's bytes for the field in a field of its
// own size and in each of the catalogue's widths it fits, with nothing, a
// NUL and other bytes after it; and the twin gives what was printed before.
void expect_shown_alike(const std::string& field) {
  SCOPED_TRACE(::testing::PrintToString(field));
  const std::string expected = shown_plain(text_of(field, field.size()));
  ASSERT_EQ(expected, shown_before(text_of(field, field.size())));
  if (!field.empty()) {
    ASSERT_EQ(shown_fast(field, field.size()), expected);
  }
  for (std::size_t width : kWidths) {
    if (field.size() > width) continue;
    ASSERT_EQ(shown_fast(field, width), expected);
    if (field.size() < width) {
      // What lies after the text's NUL is never shown.
      std::string tail = field + '\0' + std::string(width, '\x1b');
      ASSERT_EQ(shown_fast(tail, width), expected);
      tail = field + '\0' + std::string(width, 'x');
      ASSERT_EQ(shown_fast(tail, width), expected);
    }
  }
}

}  // namespace

TEST(ShownUtf8, EveryByteAndTwoByteCodeAloneAmongAsciiAndRepeated) {
  for (int lead = 0x00; lead <= 0xFF; ++lead) {
    std::string byte(1, static_cast<char>(lead));
    expect_shown_alike(byte);
    expect_shown_alike("ab" + byte + "cdefghijk");
    for (int trail = 0x00; trail <= 0xFF; ++trail) {
      std::string code = {static_cast<char>(lead), static_cast<char>(trail)};
      expect_shown_alike(code);
      expect_shown_alike("a" + code + "b");
      expect_shown_alike(code + code + code + code);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(ShownUtf8, EveryFourByteCode) {
  // Every code of the four-byte form, C1 controls (81 30 81 30 is U+0080)
  // and codes of no character among them, alone and between ASCII.
  std::string code(4, '\0');
  for (int b1 = 0x81; b1 <= 0xFE; ++b1)
    for (int b2 = 0x30; b2 <= 0x39; ++b2)
      for (int b3 = 0x81; b3 <= 0xFE; ++b3)
        for (int b4 = 0x30; b4 <= 0x39; ++b4) {
          code[0] = static_cast<char>(b1);
          code[1] = static_cast<char>(b2);
          code[2] = static_cast<char>(b3);
          code[3] = static_cast<char>(b4);
          std::string expected = shown_plain(code);
          ASSERT_EQ(shown_fast(code, 4), expected) << ::testing::PrintToString(code);
          if (b3 == 0x81 || b3 == 0xFE) {
            expect_shown_alike(code);
            expect_shown_alike("12" + code + "34567890");
            if (HasFatalFailure()) return;
          }
        }
  // Cut by the end, or by the text's NUL.
  for (const std::string& cut :
       {std::string("\x81\x30\x81"), std::string("\x81\x30"), std::string("\x81\x30\x81\0\x30", 5)})
    expect_shown_alike(cut);
}

TEST(ShownUtf8, EveryAsciiByteAtEveryPlaceOfTwoWords) {
  // ASCII goes eight bytes at a time and counts the bytes shown as they are
  // up to the first that is not: each byte value at each place of the
  // first two words of a field of shown ASCII, and each pair of a control
  // and a byte after it, where the count must stop at the first.
  for (std::size_t place = 0; place < 16; ++place) {
    for (int value = 0x00; value <= 0xFF; ++value) {
      std::string field(kTitleWidth, 'a');
      field[place] = static_cast<char>(value);
      expect_shown_alike(field);
      expect_shown_alike(field.substr(0, place + 1));
      if (HasFatalFailure()) return;
    }
  }
  for (int first : {0x00, 0x01, 0x1F, 0x7F})
    for (int second = 0x00; second <= 0xFF; ++second) {
      std::string field = "abc";
      field += static_cast<char>(first);
      field += static_cast<char>(second);
      field += "defghijklmno";
      expect_shown_alike(field);
    }
}

TEST(ShownUtf8, FieldsFullOfWhatGrowsMostStayInTheirRoom) {
  // A lone 0x80 is the euro sign, three bytes for one: the most a byte
  // grows. Beside it the two-byte codes of four-byte characters, of
  // two-byte characters (U+00A4 and the like), C1 controls, bytes of no
  // character, and Chinese, each filling the catalogue's widths.
  const std::string units[] = {"\x80", "\xFE\x51", "\xA1\xE8",         "\x81\x30\x81\x30",
                               "\xFF", "\xC4\xE3", "\x94\x39\xFC\x36", "\x1b"};
  for (const std::string& unit : units) {
    for (std::size_t width : kWidths) {
      std::string field;
      while (field.size() + unit.size() <= width) field += unit;
      field.resize(width, unit[0]);  // the last place too, cut if need be
      expect_shown_alike(field);
    }
  }
  std::string euros(kPublisherWidth, '\x80');
  EXPECT_EQ(shown_fast(euros, kPublisherWidth).size(), 3 * kPublisherWidth);
}
