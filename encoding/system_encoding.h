// Which encoding the console and the system's names speak, as the system
// tells it, in the two kinds the program tells apart: a UTF-8 console gets
// the catalogue's text converted both ways; any other (GBK, C, POSIX) gets
// the catalogue's bytes as they are.
#pragma once

enum class ConsoleEncoding { passthrough, utf8 };

// The console's encoding as the system tells it (platform/console.h's
// locale_encoding_console, which on a POSIX system first takes the
// character type from the environment: setlocale(LC_CTYPE, "")).
[[nodiscard]] ConsoleEncoding system_encoding_console();

// The same for the bytes the system hands over as text, the command line
// and file names (locale_encoding_names): the console's on a POSIX system,
// the ANSI code page's on Windows.
[[nodiscard]] ConsoleEncoding system_encoding_names();
