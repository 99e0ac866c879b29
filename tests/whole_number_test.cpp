// whole_number, the one reading of a whole number the console's prompts and
// the import's number columns share: the edges of 32 bits, signs, and what
// stands around the digits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "words/whole_number.h"

namespace {

// One text and what whole_number_read must make of it; `value` is compared only when `read` is
// `number`, so the other rows leave it 0.
struct NumberCase {
  std::string_view text;
  WholeNumberText read;
  int32_t value;  // for WholeNumberText::number
};

// The edges come in pairs: 2147483647 and -2147483648 fit, one further on either side does not.
// 4294967296 is 2^32, whose low 32 bits are all zero, so a reader that merely cut the value down
// would return 0. The long run of nines ending in x must be not_number: the digits are read to
// their end even when too large, and what follows them decides.
const NumberCase kCases[] = {
    {"0", WholeNumberText::number, 0},
    {"-0", WholeNumberText::number, 0},
    {"+7", WholeNumberText::number, 7},
    {"007", WholeNumberText::number, 7},
    {"2147483647", WholeNumberText::number, 2147483647},
    {"-2147483648", WholeNumberText::number, INT32_MIN},
    {"+2147483647", WholeNumberText::number, 2147483647},
    {"2147483648", WholeNumberText::out_of_range, 0},
    {"-2147483649", WholeNumberText::out_of_range, 0},
    {"4294967296", WholeNumberText::out_of_range, 0},
    {"99999999999999999999999999", WholeNumberText::out_of_range, 0},
    {"-99999999999999999999999999", WholeNumberText::out_of_range, 0},
    {"", WholeNumberText::not_number, 0},
    {"-", WholeNumberText::not_number, 0},
    {"+", WholeNumberText::not_number, 0},
    {"x", WholeNumberText::not_number, 0},
    {"1x", WholeNumberText::not_number, 0},
    {"99999999999999999999x", WholeNumberText::not_number, 0},
    {" 1", WholeNumberText::not_number, 0},
    {"1 ", WholeNumberText::not_number, 0},
    {"--5", WholeNumberText::not_number, 0},
    {"+-5", WholeNumberText::not_number, 0},
    {"5-", WholeNumberText::not_number, 0},
    {"1.0", WholeNumberText::not_number, 0},
    {"\xEF\xBC\x91", WholeNumberText::not_number, 0},  // a full-width 1
};

TEST(WholeNumber, ReadsASignAndDigitsThatFitIn32BitsAndNothingElse) {
  for (const NumberCase& c : kCases) {
    // No row expects 12345, so a write to the value on a refused text would show below.
    int32_t value = 12345;
    EXPECT_EQ(whole_number_read(c.text, &value), c.read) << '"' << c.text << '"';
    EXPECT_EQ(value, c.read == WholeNumberText::number ? c.value : 12345) << '"' << c.text << '"';
  }
}

// Drives the single-byte functions directly, as input arriving in pieces would, with refused bytes
// in between.
TEST(WholeNumber, TakesOneSignBeforeTheDigitsOnly) {
  WholeNumber number{};
  EXPECT_EQ(whole_number_take_sign(&number, '-'), 1);
  EXPECT_EQ(whole_number_take_sign(&number, '-'), 0);
  EXPECT_EQ(whole_number_take_sign(&number, '+'), 0);
  int32_t value = 0;
  // Refused although a sign was taken: only a digit makes a value.
  EXPECT_EQ(whole_number_value(number, &value), 0);  // a sign is no number
  EXPECT_EQ(whole_number_take_digit(&number, '4'), 1);
  EXPECT_EQ(whole_number_take_sign(&number, '+'), 0);
  EXPECT_EQ(whole_number_take_digit(&number, '+'), 0);
  EXPECT_EQ(whole_number_take_digit(&number, -1), 0);  // the end of the input
  // The refused '+' and -1 left no trace, so the number is still the minus sign and the 4.
  EXPECT_EQ(whole_number_value(number, &value), 1);
  EXPECT_EQ(value, -4);

  // A digit closes the place for a sign even when no sign came before it.
  WholeNumber digit_first{};
  EXPECT_EQ(whole_number_take_digit(&digit_first, '1'), 1);
  EXPECT_EQ(whole_number_take_sign(&digit_first, '-'), 0);
}

}  // namespace
