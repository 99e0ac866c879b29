// Text in encodings other than those encoding/text_decoder.h reads itself,
// through iconv: the whole of what a system with iconv knows, nothing on a
// system without (iconv_decoder_none.cpp).
#pragma once

#include <cstddef>
#include <string>

struct IconvDecoder;

// 1 where the system has an iconv to read encodings through; 0 where it has
// none, and every encoding beyond the program's own is unknown.
[[nodiscard]] int iconv_decoder_present();

// 1 with *decoder a new conversion from `name` to UTF-8; 0 when there is
// none, *decoder then nullptr.
[[nodiscard]] int iconv_decoder_open(IconvDecoder** decoder, const char* name);

// As text_decoder_feed, bytes[0, size) being the whole piece with what
// waited before it; a character cut by the end goes to *waiting.
[[nodiscard]] int iconv_decoder_feed(IconvDecoder* decoder, const char* bytes, std::size_t size,
                                     bool final, std::string* waiting, std::string* out);

// Frees a conversion; nullptr is none.
void iconv_decoder_release(IconvDecoder* decoder);
