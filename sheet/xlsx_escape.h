// The escape of .xlsx text: a spreadsheet reads _xHHHH_ in a cell's text as
// the character U+HHHH (how control characters are written), and _x005F_ as
// the underscore. The export escapes text of that form that is really in a
// field, the import reads it back; both tell it here.
#pragma once

#include <cstddef>
#include <string_view>

// 1 when `c` is a hexadecimal digit, of either case.
inline bool xlsx_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// 1 when `text` holds the seven bytes _xHHHH_ from `at` on.
inline bool xlsx_escape_at(std::string_view text, std::size_t at) {
  return at + 7 <= text.size() && text[at] == '_' && text[at + 1] == 'x' && text[at + 6] == '_' &&
         xlsx_hex_digit(text[at + 2]) && xlsx_hex_digit(text[at + 3]) &&
         xlsx_hex_digit(text[at + 4]) && xlsx_hex_digit(text[at + 5]);
}
