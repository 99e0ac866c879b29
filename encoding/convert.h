// The catalogue's text to and from UTF-8. The catalogue holds GBK as the
// original console wrote it; it is read as GB18030, GBK's superset, except
// that a lone byte 0x80 is the euro sign, as in code page 936. Text coming in
// is written in GBK (code page 936) where it has the character and in
// GB18030 otherwise, so what the original console could type is stored as
// it stored it, and nothing else is lost: every Unicode scalar value is
// stored, and reads back as itself, except 24 private-use characters that
// GB18030 no longer codes, which get the two-byte codes of GB18030-2005
// (encoding/old_codes.h) and read back as what those codes are now.
//
// Both ways are glibc iconv's GB18030 and code page 936, byte for byte, on
// every system the program is built for: the conversion looks codes up in
// constant tables made from the build machine's iconv at build time
// (encoding/table_maker/), and uses no converter of the system it runs on.
// The build machine's iconv is first held to the digests kept in the
// repository (encoding/table_maker/digests.h): one that converts otherwise
// stops the build. The test EncodingExhaustive holds the compiled
// conversion to the same digests, and on Linux to iconv over every code.
//
// Nothing here is global state but constant data: the tables are compiled in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Converts catalogue bytes to UTF-8, appending to *out. Each byte that starts
// no character becomes `bad` (such as "?" or U+FFFD, at most 8 bytes) and is
// counted in *replaced when given. Returns how many input bytes it used:
// unless `final`, a character cut by the end is left for the next call.
//
// ASCII is copied eight bytes at a time and each two-byte code's UTF-8 is
// copied from a table the compiler made: the listing of a million books
// (150 MB) converts in 120 to 190 ms so, against 660 to 1,100 ms through one
// plain iconv run as the program converted before its tables, and 350 to
// 480 ms through encoding_to_utf8_plain (bench/: convert_table,
// convert_iconv, convert_plain; a busy machine). The output is byte for
// byte that of encoding_to_utf8_plain.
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

// The same one character at a time: each read to its code point, then
// written in UTF-8.
std::size_t encoding_to_utf8_plain(const char* bytes, std::size_t size, bool final,
                                   std::string_view bad, std::string* out,
                                   std::size_t* replaced = nullptr);

// Converts UTF-8 to the catalogue's encoding, appending to *out. 1 when every
// byte was part of a character; 0 when some were not, each of those written
// as "?".
//
// ASCII is copied and each character of two or three UTF-8 bytes looked up
// in the table of its plane; from anything else on (four-byte characters,
// bytes that are no UTF-8) the rest goes through encoding_from_utf8_plain,
// whose output it gives byte for byte.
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

// The same one character at a time; a byte that starts no whole UTF-8
// character, and a character without a code, becomes "?" byte by byte.
int encoding_from_utf8_plain(const char* bytes, std::size_t size, std::string* out);

// The same into out[0, cap), for secrets that must not be copied into memory
// the caller cannot wipe. 1 when the result fits, with *length its size and
// *valid whether every byte was part of a character; 0 when it does not fit.
[[nodiscard]] int encoding_from_utf8_into(const char* bytes, std::size_t size, char* out,
                                          std::size_t cap, std::size_t* length, bool* valid);

// How many characters of the catalogue's bytes[0, size) come back as other
// bytes from a way through UTF-8 and back (encoding_to_utf8, then
// encoding_from_utf8): the few codes that read as a character written
// otherwise, such as A2E3, the euro sign, which comes back as 0x80. Bytes
// that start no character are not counted. Looks at the characters only
// when a byte that can start such a code is there.
std::size_t encoding_not_kept_count(const char* bytes, std::size_t size);

// The character the catalogue's bytes at bytes[0, size) begin with (size >
// 0), as GB18030 alone reads it, so that a lone 0x80 is none: 1 with
// *code_point and *length; 0 when the bytes there start no character, with
// *cut telling whether more bytes could still make them one.
[[nodiscard]] int encoding_character_read(const char* bytes, std::size_t size,
                                          std::uint32_t* code_point, std::size_t* length,
                                          bool* cut);
