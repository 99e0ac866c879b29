// The catalogue's text to and from UTF-8, through glibc's iconv. The
// catalogue holds GBK as the original console wrote it; it is read as
// GB18030, GBK's superset, except that a lone byte 0x80 is the euro sign, as
// in code page 936. Text coming in is written in GBK (code page 936) where it
// has the character and in GB18030 otherwise, so what the original console
// could type is stored as it stored it, and nothing else is lost: every
// Unicode scalar value is stored, and reads back as itself, except 24
// private-use characters that GB18030 no longer codes, which get the
// two-byte codes of GB18030-2005 and read back as what those codes are now.
//
// The iconv conversions and the tables of codes already converted are global
// state, opened once and filled as codes are met, because a conversion is the
// same for the whole run and the tables save iconv's cost per character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Opens the conversions. 1 on success, 0 when iconv lacks one of them; the
// functions below need a successful call first. Later calls do nothing.
[[nodiscard]] int encoding_open();

// Converts catalogue bytes to UTF-8, appending to *out. Each byte that starts
// no character becomes `bad` (such as "?" or U+FFFD, at most 8 bytes) and is
// counted in *replaced when given. Returns how many input bytes it used:
// unless `final`, a character cut by the end is left for the next call.
//
// ASCII is copied eight bytes at a time and each two-byte code is converted
// by iconv once, the first time it is met, then copied from a table: the
// listing of a million books (150 MB) converts in about 140 ms so, against
// about 980 ms through encoding_to_utf8_plain (bench/: convert_table and
// convert_plain). The output is byte for byte that of encoding_to_utf8_plain.
std::size_t encoding_to_utf8(const char* bytes, std::size_t size, bool final, std::string_view bad,
                             std::string* out, std::size_t* replaced = nullptr);

// The same into out[0, room), for output assembled in place: converts while
// the room lasts, setting *used and *written to how far it got. Returns 1
// when it stopped at the end of the input (or, unless `final`, before a
// character cut by it); 0 when it stopped for room, to go on from *used with
// more.
[[nodiscard]] int encoding_to_utf8_into(const char* bytes, std::size_t size, bool final,
                                        std::string_view bad, char* out, std::size_t room,
                                        std::size_t* used, std::size_t* written,
                                        std::size_t* replaced = nullptr);

// The same through one plain iconv run over the whole text.
std::size_t encoding_to_utf8_plain(const char* bytes, std::size_t size, bool final,
                                   std::string_view bad, std::string* out,
                                   std::size_t* replaced = nullptr);

// Converts UTF-8 to the catalogue's encoding, appending to *out. 1 when every
// byte was part of a character; 0 when some were not, each of those written
// as "?".
//
// ASCII is copied and each character of two or three UTF-8 bytes is
// converted once, the first time it is met, then copied from a table; from
// anything else on (four-byte characters, bytes that are no UTF-8) the rest
// goes through encoding_from_utf8_plain, whose output it gives byte for
// byte. The table saves iconv's cost per call, which a field of a few
// characters pays many times over.
int encoding_from_utf8(const char* bytes, std::size_t size, std::string* out);

// The same into out[0, cap) for a field that is one word as typed: every
// character ASCII above the blank and other than DEL, or of two or three
// UTF-8 bytes (no C1 control among them) that come from that table. 1 with
// *length set when the text is so and fits, its bytes those
// encoding_from_utf8 gives, and at most zeros written past them; 0 when it
// is not or does not fit, out then holding anything up to cap bytes. Saves the copy and the growing
// of a string, and a look at the text first, for each field of a file read.
[[nodiscard]] int encoding_from_utf8_fits(const char* bytes, std::size_t size, char* out,
                                          std::size_t cap, std::size_t* length);

// The same through iconv alone.
int encoding_from_utf8_plain(const char* bytes, std::size_t size, std::string* out);

// The same into out[0, cap), for secrets that must not be copied into memory
// the caller cannot wipe. 1 when the result fits, with *length its size and
// *valid whether every byte was part of a character; 0 when it does not fit.
[[nodiscard]] int encoding_from_utf8_into(const char* bytes, std::size_t size, char* out,
                                          std::size_t cap, std::size_t* length, bool* valid);
