#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_encoding.h"
#include "password/password_prompt.h"
#include "session.h"

namespace {

const std::string kNi = "\xC4\xE3";            // 你 in GBK
const std::string kHao = "\xBA\xC3";           // 好 in GBK
const std::string kGrin = "\x94\x39\xFC\x36";  // U+1F600 in GB18030
const std::string kEuro = "\x80";              // the euro sign, in code page 936 only
const std::string kGrinUtf8 = "\xF0\x9F\x98\x80";

// The console's encoding is process-wide state: each test sets the one it
// needs and leaves the pass-through one behind.
struct Encoding : ::testing::Test {
  void TearDown() override { console_encoding_init(ConsoleEncoding::passthrough); }
};

std::string to_console(const std::string& bytes, bool final = true, std::size_t* used = nullptr) {
  std::string out;
  std::size_t n = console_encoding_to_shown(bytes.data(), bytes.size(), final, &out);
  if (used) *used = n;
  return out;
}

std::string from_console(const std::string& bytes) {
  std::string out;
  console_encoding_from_typed(bytes.data(), bytes.size(), &out);
  return out;
}

// A password typed on the console set last, as the prompt converts it: its
// length, or cap + 1 when it does not fit.
std::size_t secret(const char* typed, std::size_t size, char* out, std::size_t cap, bool* valid) {
  std::size_t length = 0;
  if (!password_word_to_catalogue(console_encoding_current(), typed, size, out, cap, &length,
                                  valid))
    return cap + 1;
  return length;
}

}  // namespace

TEST_F(Encoding, Utf8ConsoleSeesUtf8AndTypesIntoGbk) {
  console_encoding_init(ConsoleEncoding::utf8);
  EXPECT_EQ(to_console(kNi + kHao + "ab"), "你好ab");
  EXPECT_EQ(to_console(kGrin), kGrinUtf8);
  EXPECT_EQ(from_console("你好ab"), kNi + kHao + "ab");
  EXPECT_EQ(from_console(kGrinUtf8), kGrin);
  EXPECT_EQ(from_console("€"), kEuro);
  EXPECT_EQ(to_console(kEuro), "€");
  EXPECT_EQ(from_console("𠂇"), "\xFE\x51");  // not in GBK: kept in GB18030
  EXPECT_EQ(text("书名:"), gbk("书名:"));
  // Round trip through the console of every character GBK shares with the
  // console's encoding, and of a few outside GBK.
  for (const std::string& utf8 :
       {std::string("图书编目 ，。！"), std::string("ßéü"), std::string("😀𠀀")}) {
    SCOPED_TRACE(utf8);
    EXPECT_EQ(to_console(from_console(utf8)), utf8);
  }
}

TEST_F(Encoding, BytesThatCannotBeConvertedBecomeQuestionMarks) {
  console_encoding_init(ConsoleEncoding::utf8);
  struct Case {
    std::string bytes;
    std::string shown;
  } to_cases[] = {
      {"\xFF", "?"},
      {"\x81\x7F", "?\x7F"},
      {"\xFF" + kNi, "?你"},
      {kNi + "\x81", "你?"},  // a character cut by the end of the text
  };
  for (const Case& c : to_cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(to_console(c.bytes), c.shown);
  }
  Case from_cases[] = {
      {"\xFF", "?"},           {"a\xC3(b", "a?(b"},
      {"\x80你", "?" + kNi},   {"\xE4\xBD", "??"},  // the first two bytes of 你
      {"\xED\xA0\x80", "???"},                      // an encoded surrogate
  };
  for (const Case& c : from_cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(from_console(c.bytes), c.shown);
  }
}

TEST_F(Encoding, OutputKeepsACharacterCutByTheEndForTheNextCall) {
  console_encoding_init(ConsoleEncoding::utf8);
  std::size_t used = 0;
  EXPECT_EQ(to_console("a" + kNi.substr(0, 1), false, &used), "a");
  EXPECT_EQ(used, 1u);
  EXPECT_EQ(to_console("a" + kGrin.substr(0, 3), false, &used), "a");
  EXPECT_EQ(used, 1u);
  EXPECT_EQ(to_console("a" + kNi.substr(0, 1), true, &used), "a?");
  EXPECT_EQ(used, 2u);
  EXPECT_EQ(to_console(kNi + kHao, false, &used), "你好");
  EXPECT_EQ(used, 4u);
}

TEST_F(Encoding, SecretConversionStaysInsideTheCallersBuffer) {
  console_encoding_init(ConsoleEncoding::utf8);
  char out[4];
  bool valid = false;
  EXPECT_EQ(secret("你好", 6, out, sizeof out, &valid), 4u);
  EXPECT_EQ(std::string(out, 4), kNi + kHao);
  EXPECT_TRUE(valid);
  EXPECT_EQ(secret("你好a", 7, out, sizeof out, &valid), sizeof out + 1);
  EXPECT_EQ(secret(kGrinUtf8.data(), 4, out, sizeof out, &valid), 4u);
  EXPECT_EQ(std::string(out, 4), kGrin);
  EXPECT_EQ(secret("a\xFF"
                   "b",
                   3, out, sizeof out, &valid),
            3u);
  EXPECT_EQ(std::string(out, 3), "a?b");
  EXPECT_FALSE(valid);
  EXPECT_EQ(secret("abc\xFF\xFF", 5, out, sizeof out, &valid), sizeof out + 1);
  EXPECT_EQ(secret("", 0, out, sizeof out, &valid), 0u);
}

TEST_F(Encoding, PassThroughConsoleKeepsEveryByte) {
  console_encoding_init(ConsoleEncoding::passthrough);
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte.push_back(static_cast<char>(byte));
  EXPECT_EQ(to_console(every_byte), every_byte);
  EXPECT_EQ(to_console(kNi.substr(0, 1), false), kNi.substr(0, 1));
  EXPECT_EQ(from_console(every_byte), every_byte);
  char out[256];
  bool valid = false;
  EXPECT_EQ(secret(every_byte.data(), 256, out, sizeof out, &valid), 256u);
  EXPECT_EQ(std::string(out, 256), every_byte);
  EXPECT_TRUE(valid);
  EXPECT_EQ(secret(every_byte.data(), 256, out, 255, &valid), 256u);
  // The program's own texts are in the file's encoding either way.
  EXPECT_EQ(text("请选择你希望的操作:\n\n"), gbk("请选择你希望的操作:\n\n"));
}

// A word read in pieces, as the input buffer hands it over, must convert to
// exactly what the whole word converts to, wherever the pieces end: after
// each byte, and at every single cut.
TEST_F(Encoding, WordsConvertedInPiecesComeOutAsWhole) {
  const std::string tag = "\xF3\xA0\x80\x81";  // U+E0001, which converts to nothing
  const std::string words[] = {
      "a中😀€" + tag + "b",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one word, cut where its escapes end
      "\xFF\x80\x80\x80\x80"
      "中",  // continuation bytes after no lead
      "\xE4\xB8"
      "a\xF0\x9F\x98"
      "b",  // characters cut short
      "\xC3\xA9\xA9\xA9\xA9"
      "x",  // more continuation bytes than the lead wants
      "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xF8\x88\x80\x80\x80",  // forms UTF-8 forbids
      tag + tag + "中" + tag,
      "\xF0\x9F\x98\x80\xF0\x9F\x98",  // ends in a character cut short
  };
  for (ConsoleEncoding console : {ConsoleEncoding::utf8, ConsoleEncoding::passthrough}) {
    console_encoding_init(console);
    for (const std::string& word : words) {
      SCOPED_TRACE(::testing::PrintToString(word));
      const std::string whole = from_console(word);
      auto in_pieces = [&](const std::vector<std::size_t>& ends) {
        std::string out;
        std::string waiting;
        std::size_t from = 0;
        for (std::size_t end : ends) {
          waiting += word.substr(from, end - from);
          from = end;
          std::size_t used =
              console_encoding_from_typed_piece(waiting.data(), waiting.size(), false, &out);
          waiting.erase(0, used);
          EXPECT_LE(waiting.size(), 3u);
        }
        waiting += word.substr(from);
        EXPECT_EQ(console_encoding_from_typed_piece(waiting.data(), waiting.size(), true, &out),
                  waiting.size());
        return out;
      };
      std::vector<std::size_t> every_byte;
      for (std::size_t end = 1; end < word.size(); ++end) every_byte.push_back(end);
      EXPECT_EQ(in_pieces(every_byte), whole);
      for (std::size_t cut = 0; cut <= word.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(in_pieces({cut}), whole);
      }
    }
  }
}
