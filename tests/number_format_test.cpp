// A number shown in its cell's format (sheet/number_format.h): whole
// numbers, shown from their digits as an integer's, against the plain twin
// that shows every number from the digits of its shortest decimal, in every
// kind of format and at the edges of the whole numbers a double holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sheet/number_format.h"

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
  std::mt19937_64 random(31);
  for (int i = 0; i < 2000; ++i) {
    const auto whole = static_cast<double>(random() >> (random() % 64));
    values.push_back(i % 2 ? whole : -whole);
    values.push_back(whole / 100);
  }
  for (const char* code : codes) {
    NumberFormat format;
    number_format_read(code, &format);
    for (double value : values) {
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
