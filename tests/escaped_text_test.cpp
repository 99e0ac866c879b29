// text_escaped, the one way the companions show a file's bytes or a file
// name in a message: every control byte escaped, every character kept.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "companions/escaped_text.h"
#include "tests/harness/build_needs.h"

namespace {

struct EscapeCase {
  const char* name;
  std::string bytes;
  std::string shown;
};

const EscapeCase kUtf8Cases[] = {
    {"plain text and Chinese", "abc 书名,\"x\"\\", "abc 书名,\"x\"\\"},
    {"NUL in the middle", std::string("a\0b", 3), "a\\x00b"},
    {"every C0 control and DEL", "\x01\x09\x0a\x0d\x1b\x1f\x7f",
     "\\x01\\x09\\x0a\\x0d\\x1b\\x1f\\x7f"},
    {"C1 controls, both ends", "\xC2\x80\xC2\x9B\xC2\x9F", "\\xc2\\x80\\xc2\\x9b\\xc2\\x9f"},
    {"the first character past C1 is kept", "\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9"},
    {"four bytes at the top are kept", "\xF4\x8F\xBF\xBF\xF0\xA0\x80\x80",
     "\xF4\x8F\xBF\xBF\xF0\xA0\x80\x80"},
    {"a byte that starts nothing",
     "a\xFF"
     "b\x80",
     "a\\xffb\\x80"},
    {"overlong forms", "\xC0\x80\xC1\xBF\xE0\x80\x80", "\\xc0\\x80\\xc1\\xbf\\xe0\\x80\\x80"},
    {"a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    {"a character cut at the end", "\xE4\xB8", "\\xe4\\xb8"},
    {"a character cut by ESC", "\xE4\x1b[m", "\\xe4\\x1b[m"},
};

}  // namespace

TEST(EscapedText, Utf8TextShowsEveryControlAndEveryStrayByteEscaped) {
  for (const EscapeCase& c : kUtf8Cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_escaped(c.bytes, EscapeAs::utf8), c.shown);
  }
}

// In a locale that is not UTF-8 (the tests run in the C locale unless they
// set one) bytes from 0x80 up belong to its characters and stay.
TEST(EscapedText, OtherLocalesKeepTheirHighBytesAndEscapeControls) {
  BUILD_NEEDS(locales);
#if !defined(_WIN32)
  const char* was = std::getenv("LC_ALL");
  const std::string before = was ? was : "";
  ASSERT_EQ(setenv("LC_ALL", "C", 1), 0);
  EXPECT_EQ(text_escaped("\xCA\xE9\xC2\x9B\xFF", EscapeAs::locale), "\xCA\xE9\xC2\x9B\xFF");
  EXPECT_EQ(text_escaped(std::string("\x1b\0\x7f", 3), EscapeAs::locale), "\\x1b\\x00\\x7f");
  ASSERT_EQ(setenv("LC_ALL", "C.UTF-8", 1), 0);
  EXPECT_EQ(text_escaped("\xC2\x9B\xFF", EscapeAs::locale), "\\xc2\\x9b\\xff");
  if (was)
    setenv("LC_ALL", before.c_str(), 1);
  else
    unsetenv("LC_ALL");
  std::setlocale(LC_CTYPE, "C");
#endif
}
