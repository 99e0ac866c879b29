// Where characters begin and end in the catalogue's encoding (GB18030, of
// which GBK is the two-byte part), so that a text cut to a field's width
// never keeps half a character.
#pragma once

#include <cstddef>

// The longest prefix of the size bytes at s, at most limit bytes long, that
// ends on a character boundary.
std::size_t encoding_char_prefix(const char* s, std::size_t size, std::size_t limit);
