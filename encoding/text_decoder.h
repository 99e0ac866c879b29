// A file's text turned into UTF-8 piece by piece, for the CSV files the
// import reads. UTF-8 itself, UTF-16LE, UTF-16BE and GB18030 (read as the
// catalogue is: a lone byte 0x80 is the euro sign, as code page 936 has it)
// are the program's own code on every system, and give what glibc's iconv
// gives. GBK and CP936 name the same reading as GB18030, their superset, so
// that a GBK file is read as the catalogue's own bytes are, on every
// system alike. Any other encoding goes through iconv where the system has
// it (platform/console.h), and is unknown where it has not.
#pragma once

#include <cstddef>
#include <string>

enum class TextForm { utf8, utf16le, utf16be, gb18030, other };

struct IconvDecoder;

struct TextDecoder {
  TextForm form;
  IconvDecoder* other;  // the conversion of any other encoding, or nullptr
  std::string waiting;  // the start of a character cut by the end of the last piece
};

// 1 when text in the encoding called `name` (an iconv name, in any case)
// converts to UTF-8.
[[nodiscard]] int text_encoding_known(const char* name);

// 1 where encodings beyond the program's own are read through the system's
// iconv; 0 where the program's own are all there are (Windows).
[[nodiscard]] int text_encodings_through_iconv();

// The names of the encodings the program reads itself, as
// text_encoding_known takes them, one after another with `separator`
// between them: UTF-8, UTF-16LE, ... CP936.
std::string text_encodings_own(const char* separator);

// 1 on success; 0 when the encoding is not known. text_decoder_release
// afterwards either way.
[[nodiscard]] int text_decoder_open(TextDecoder* decoder, const char* name);

// Converts the next piece, replacing what *out held; unless `final`, a
// character cut by the end waits for the next piece. 1 when every byte was
// converted; 0 at the first bytes that are no text in the encoding (or a
// character cut by the end of the input), with what came before them in
// *out.
[[nodiscard]] int text_decoder_feed(TextDecoder* decoder, const char* bytes, std::size_t size,
                                    bool final, std::string* out);

void text_decoder_release(TextDecoder* decoder);
