// Answers typed at the console. The command loop and every dialogue read from
// one buffered standard input, so answers typed ahead answer the next
// questions. Every read first shows what is waiting on the screen. Each
// function returns 0 at the end of the input, 1 otherwise.
//
// The buffer, where it stands and whether the input has ended are global
// state, one for the process, because standard input is one: a dialogue
// that kept its own would lose the answers read ahead into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One byte, for the command loop.
[[nodiscard]] int input_byte(char* c);

// Forgets what has been read ahead and any end of input seen, so that a new
// standard input is read from its start. For running several sessions in one
// process, as the fuzz targets do; the program itself never needs it.
void input_reset();

// A whole number: after any whitespace, an optional sign and digits that fit
// in 32 bits. Anything else is reported, the rest of its line dropped, and the
// number asked again. What follows the digits stays in the input.
[[nodiscard]] int input_number(int32_t* value);

// One word (bytes up to the next whitespace) in the file's encoding, stored in
// a text field of the given width: cut, at a character boundary, to width - 1
// bytes, with zeros after it. A word of any length is read to its end; only
// what the field can hold is kept.
[[nodiscard]] int input_field(char* field, std::size_t width);

// One word in the file's encoding, for a search key on a field of the given
// width. A word shorter than the width comes whole; a longer one, which can
// equal no field, comes cut but at least `width` bytes long.
[[nodiscard]] int input_key(std::string* key, std::size_t width);

// The next byte without taking it, -1 at the end of the input; and taking
// it, overwritten where it was kept. For the password prompt
// (password/password_prompt.h), which reads its words a byte at a time.
[[nodiscard]] int input_peek();
void input_take_secret();
