// Which encoding the console speaks, as the system tells it: on a POSIX
// system the locale the environment names (LC_ALL, LC_CTYPE, LANG), or the
// name alone where that locale is not installed; on Windows UTF-8 when the
// output is a console, which is read and written as its characters
// (platform/console_io.h), or the ANSI code page when it is not.
#pragma once

enum class LocaleEncoding {
  gbk,    // GBK or a relative it shares its two-byte codes with (GB18030, code
          // page 936, GB2312): the catalogue's bytes show as they are
  utf8,   // UTF-8
  other,  // anything else, such as the ASCII of the C locale
};

// Sets the program's character type from the environment as it looks (on a
// POSIX system, setlocale(LC_CTYPE, "")).
[[nodiscard]] LocaleEncoding locale_encoding_console();

// The encoding of the text the system hands over as bytes (the command
// line, file names): on a POSIX system the console's, as
// locale_encoding_console tells it; on Windows the ANSI code page, whatever
// the console.
[[nodiscard]] LocaleEncoding locale_encoding_names();
