// Base64 as the PHC string format writes it: the standard alphabet
// (A-Z a-z 0-9 + /), no "=" padding, and only the one canonical spelling of
// each byte string (the bits past the last byte zero). The salt and the key
// of a stored password hash are kept so.
#pragma once

#include <cstddef>
#include <string>

// The text of `size` bytes.
[[nodiscard]] std::string base64_encode(const unsigned char* bytes, std::size_t size);

// Decodes `text` into `bytes`, which holds `cap`. 1 with *size set when the
// text is canonical and its bytes fit; 0 otherwise, `bytes` then undefined.
[[nodiscard]] int base64_decode(const std::string& text, unsigned char* bytes, std::size_t cap,
                                std::size_t* size);
