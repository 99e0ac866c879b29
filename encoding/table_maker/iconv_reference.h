// The catalogue's conversions as glibc's iconv gives them, one plain run at a
// time: what the conversion tables are made from at build time, and what the
// exhaustive test holds the program's conversion to on Linux. A lone 0x80 is
// the euro sign, and the old two-byte codes of encoding/old_codes.h are
// written for their private-use characters, as the program does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Opens the conversions: 1 on success, 0 when iconv lacks one of them. The
// functions below need a successful call first.
[[nodiscard]] int reference_open();

// The catalogue's bytes in UTF-8, as encoding_to_utf8_plain gives them.
std::size_t reference_to_utf8(const char* bytes, std::size_t size, bool final, std::string_view bad,
                              std::string* out, std::size_t* replaced);

// UTF-8 in the catalogue's encoding, as encoding_from_utf8_plain gives it.
int reference_from_utf8(const char* bytes, std::size_t size, std::string* out);

// One code alone through iconv: 1 with *out its bytes, 0 when iconv does not
// convert it whole. `to` and `from` are iconv's names.
[[nodiscard]] int reference_convert_one(const char* to, const char* from, std::string_view bytes,
                                        std::string* out);

// A piece of a file's text in the encoding `name` to UTF-8, as
// text_decoder_feed gives it (encoding/text_decoder.h), through iconv alone:
// 1 when every byte converted, a character cut by the end (unless `final`)
// in *waiting; 0 at the first bytes that are no text, *out holding what came
// before. GB18030 reads a lone 0x80 as the euro sign.
int reference_text_feed(const char* name, const char* bytes, std::size_t size, bool final,
                        std::string* out, std::string* waiting);
