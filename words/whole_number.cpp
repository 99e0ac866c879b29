/*
 * Reads a signed 32-bit integer byte by byte, gathering sign and magnitude separately in a
 * WholeNumber and joining them only when the value is asked for. Reading a whole text runs the
 * same steps, then tells stray bytes from a value too large.
 */
#include "words/whole_number.h"

#include <cstddef>
#include <limits>

namespace {

// 2147483648, widened to 64 bits before negating because int32 cannot hold it.
constexpr int64_t kMostNegative = -int64_t{std::numeric_limits<int32_t>::min()};

}  // namespace

int whole_number_take_sign(WholeNumber* number, int c) {
  if (number->started || (c != '+' && c != '-')) return 0;
  number->started = true;
  number->negative = c == '-';
  return 1;
}

int whole_number_take_digit(WholeNumber* number, int c) {
  if (c < '0' || c > '9') return 0;
  number->started = true;
  number->any_digit = true;
  // Once past 2^31 (the magnitude of the smallest int32) it stops growing:
  // it cannot overflow, and the smallest int32 still fits.
  if (!number->too_large) {
    // The magnitude is at most 2^31 here, so the largest result is 21474836489.
    number->magnitude = number->magnitude * 10 + (c - '0');
    number->too_large = number->magnitude > kMostNegative;
  }
  return 1;
}

int whole_number_value(const WholeNumber& number, int32_t* value) {
  if (!number.any_digit || number.too_large) return 0;
  int64_t result = number.negative ? -number.magnitude : number.magnitude;
  // Stops +2147483648, which the digit step lets through for the negative side.
  if (result > std::numeric_limits<int32_t>::max()) return 0;
  *value = static_cast<int32_t>(result);
  return 1;
}

WholeNumberText whole_number_read(std::string_view text, int32_t* value) {
  WholeNumber number{};
  std::size_t at = 0;
  if (at < text.size() && whole_number_take_sign(&number, text[at])) ++at;
  while (at < text.size() && whole_number_take_digit(&number, text[at])) ++at;
  // Checked before the range, so a long number followed by x is not_number.
  if (!number.any_digit || at != text.size()) return WholeNumberText::not_number;
  return whole_number_value(number, value) ? WholeNumberText::number
                                           : WholeNumberText::out_of_range;
}
