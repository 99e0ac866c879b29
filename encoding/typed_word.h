// Words as they are typed at the console and at the companions' password
// prompt: bytes up to the next whitespace, the whitespace that scanf's "%s"
// stops at in the C locale, whatever the console's encoding.
#pragma once

// 1 for a byte that ends a typed word, or comes before one.
[[nodiscard]] constexpr int typed_word_is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
