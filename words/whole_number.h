// A whole number as the console and the import read it: an optional sign,
// then decimal digits, the value a signed 32-bit integer. Read a byte at a
// time, so that the console can take it from input that comes in pieces,
// and the import from a CSV field; each says in its own words what it
// refuses.
#pragma once

#include <cstdint>
#include <string_view>

// A number being read. Starts as WholeNumber{}.
struct WholeNumber {
  bool started;  // a sign or a digit was taken
  bool negative;
  bool any_digit;
  bool too_large;     // the digits so far are past what 32 bits hold
  int64_t magnitude;  // stops growing once past 2^31
};

// Takes `c` as the number's sign when it is '+' or '-' and nothing has been
// taken yet: 1 when taken, else 0.
[[nodiscard]] int whole_number_take_sign(WholeNumber* number, int c);

// Takes `c` as the next digit when it is one: 1 when taken, else 0.
[[nodiscard]] int whole_number_take_digit(WholeNumber* number, int c);

// 1 with *value set when a digit was taken and the number fits in 32 bits;
// else 0, *value unchanged.
[[nodiscard]] int whole_number_value(const WholeNumber& number, int32_t* value);

enum class WholeNumberText {
  number,        // a sign and digits that fit, with nothing around them
  not_number,    // no digit, or something other than one after them
  out_of_range,  // digits alone, past 32 bits
};

// Reads the whole of `text` as one number; *value is set for `number`.
[[nodiscard]] WholeNumberText whole_number_read(std::string_view text, int32_t* value);
