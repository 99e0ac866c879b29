// The console's encoding against the catalogue's. Inside the program every
// text is in the catalogue's encoding (GBK, read as GB18030). A UTF-8 console
// gets text converted on its way out and its words converted on their way
// in; any other console (GBK, C, POSIX) sees the bytes unchanged.
//
// The encoding chosen is global state, set once at start, because every text
// shown and every word read goes through it; so is text()'s cache of the
// program's texts, keyed by the literal's address, because a text is
// converted once for the whole run and shown many times.
#pragma once

#include <cstddef>
#include <string>

#include "encoding/system_encoding.h"

// What a UTF-8 console shows for a byte that starts no character.
constexpr const char* kUnshown = "?";

// Sets the console's encoding for every conversion after it; a later call
// switches it.
void console_encoding_init(ConsoleEncoding encoding);

// The encoding set by console_encoding_init.
ConsoleEncoding console_encoding_current();

// The program's own text, written in UTF-8 in the source, in the catalogue's
// encoding. Converted on first use and kept, under the text's address: pass
// only string literals (or other texts of static storage, such as a table's).
const std::string& text(const char* utf8);

// Converts typed bytes into the catalogue's encoding, appending to *out.
// Bytes that are not valid in the console's encoding become "?".
void console_encoding_from_typed(const char* bytes, std::size_t size, std::string* out);

// The same for a word that comes in pieces. Returns how many bytes it used:
// unless `final`, a character that the next piece may complete is left for
// the next call, so that the pieces convert as the whole word would.
std::size_t console_encoding_from_typed_piece(const char* bytes, std::size_t size, bool final,
                                              std::string* out);

// Converts text in the catalogue's encoding for the console, appending to
// *out. Returns how many input bytes it used: unless `final`, a character cut
// at the end is left for the next call. Bytes that cannot be converted become
// "?".
std::size_t console_encoding_to_shown(const char* bytes, std::size_t size, bool final,
                                      std::string* out);
