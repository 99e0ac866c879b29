// Text taken from a file or a file name, made safe to show in a message: a
// control byte never reaches the terminal and a NUL never cuts the message.
// Each byte escaped is shown as \xHH (\x00, \x1b), in lower case.
#pragma once

#include <string>
#include <string_view>

enum class EscapeAs {
  utf8,    // UTF-8 text, such as a CSV field
  locale,  // bytes in the encoding the system hands names over in, such as a
           // file name (the locale's; on Windows the ANSI code page)
};

// The bytes with C0 controls (0x00 to 0x1F) and DEL (0x7F) escaped; as
// UTF-8 (EscapeAs::utf8, or a UTF-8 locale) also the C1 controls U+0080 to
// U+009F, byte by byte, and every byte that is no part of a valid UTF-8
// character. In another locale (GBK, C) bytes from 0x80 up are left as they
// are, being parts of its characters. The result is UTF-8, as messages are
// made: text in the locale's encoding is converted once messages_open() has
// found one to convert (GBK and other encodings; not UTF-8 nor C), each byte
// that is no character of it shown as \xHH.
std::string text_escaped(std::string_view bytes, EscapeAs as);
