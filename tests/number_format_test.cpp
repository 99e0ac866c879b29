// Numbers in cells, fast ways against their plain twins: a number shown in
// its cell's format (sheet/number_format.h), whole numbers from their digits
// as an integer's against every number from the digits of its shortest
// decimal, in every kind of format and at the edges of the whole numbers a
// double holds; and a cell's text read as a number (sheet/sheet_rows.h),
// short digits as the whole number they are against std::from_chars.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sheet/number_format.h"
#include "sheet/sheet_rows.h"

// Runs two implementations of one job over the same inputs and fails at the first disagreement,
// naming the input that caused it. Neither result is compared with a stored answer, so an error
// both twins share passes unnoticed. Each test joins hand-picked edge values to random ones, then
// compares the return values first and the results only where the plain twin reports success.
TEST(NumberFormatTwins, WholeNumbersAreShownAsFromTheirShortestDecimal) {
  const char* codes[] = {
      "General",
      "@",
      "0",
      "0.00",
      "#,##0",
      "#,##0.00",
      "0%",
      "0.00%",
      "000000",
      "#",
      "0.0#",
      "#,##0;-#,##0;\"none\"",
      "\"¥\"#,##0.00;[Red]\"¥\"-#,##0.00",
      "[$€-407] #,##0.00",
      "0.00E+00",
      "yyyy-mm-dd",
      "0;;",
      "#,###",
      "00.000",
      "0\" 本\"",
  };
  // Doubles hold every whole number up to 2^53 = 9007199254740992; the literal ending in 993
  // rounds back to that value. 2.675 is stored slightly below its decimal, so rounding its binary
  // value to two places gives 2.67, its shortest decimal 2.68.
  std::vector<double> values = {0.0,
                                -0.0,
                                1,
                                -1,
                                7,
                                42,
                                999,
                                1000,
                                -1000,
                                123456,
                                999999,
                                1e15,
                                999999999999999,
                                4503599627370497,
                                9007199254740991,
                                9007199254740992,
                                9007199254740993.0,
                                1e16,
                                1e20,
                                1e300,
                                -123456789,
                                0.5,
                                -0.5,
                                2.675,
                                1e-7,
                                0.995,
                                99.995,
                                1.5,
                                2.5};
  // The fixed seed yields the same values on every run, so a failure can be repeated.
  std::mt19937_64 random(31);
  for (int i = 0; i < 2000; ++i) {
    // Shifting by 0 to 63 bits spreads the magnitudes: a shift of 60 leaves 0 to 15, while one of
    // 0 can exceed 2^53 and be rounded by the cast.
    const auto whole = static_cast<double>(random() >> (random() % 64));
    values.push_back(i % 2 ? whole : -whole);
    // Dividing by 100 mostly gives fractions of up to two decimals, as 1234 becomes 12.34.
    values.push_back(whole / 100);
  }
  for (const char* code : codes) {
    NumberFormat format;
    number_format_read(code, &format);
    for (double value : values) {
      // Equal starting texts differ afterwards if just one twin writes its output.
      std::string fast = "unset";
      std::string plain = "unset";
      const int fast_shown = number_format_show_as(value, format, &fast);
      const int plain_shown = number_format_show_plain(value, format, &plain);
      ASSERT_EQ(fast_shown, plain_shown) << code << " " << value;
      if (plain_shown) {
        ASSERT_EQ(fast, plain) << code << " " << value;
      }
    }
  }
}

TEST(NumberFormatTwins, CellTextsAreReadAsStdFromCharsReadsThem) {
  // Fifteen digits always fit a double exactly; sixteen may not, as 9999999999999999 becomes 1e16.
  std::vector<std::string> texts = {"",
                                    "0",
                                    "007",
                                    "123456789012345",
                                    "1234567890123456",
                                    "999999999999999",
                                    "9999999999999999",
                                    "-1",
                                    "+1",
                                    "1.5",
                                    "1e5",
                                    " 1",
                                    "1 ",
                                    "0x10",
                                    "inf",
                                    "nan",
                                    "1e400",
                                    "-0",
                                    "."};
  std::mt19937_64 random(31);
  const std::string digits = "0123456789";
  const std::string signs = "0123456789.-+eE x";
  for (int i = 0; i < 20000; ++i) {
    const std::string& from = i % 2 ? digits : signs;
    // Lengths run from 0 to 20, and twenty digits can overflow 64 bits.
    std::string text(random() % 21, '0');
    for (char& c : text) c = from[random() % from.size()];
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    double fast = -1;
    double plain = -1;
    const int fast_read = sheet_number_read(text, &fast);
    const int plain_read = sheet_number_read_plain(text, &plain);
    ASSERT_EQ(fast_read, plain_read) << text;
    if (plain_read) {
      // 0.0 == -0.0 holds, so only the sign bit tells a lost minus in "-0".
      ASSERT_EQ(std::signbit(fast), std::signbit(plain)) << text;
      ASSERT_EQ(std::isnan(fast), std::isnan(plain)) << text;
      // NaN is unequal even to itself, so the equality check would fail on two matching NaNs.
      if (!std::isnan(plain)) {
        ASSERT_EQ(fast, plain) << text;
      }
    }
  }
}
