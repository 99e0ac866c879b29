// Which encoding the console speaks, as the system tells it. A UTF-8 console gets the catalogue's
// text converted both ways; any other (GBK, C, POSIX) gets the catalogue's bytes as they are.
#pragma once

enum class ConsoleEncoding { passthrough, utf8 };

// Reads the console's encoding as the system tells it
// (platform/console.h).
ConsoleEncoding encoding_detect();

// The same for the bytes the system hands over as text, the command line
// and file names (locale_encoding_names): the console's on a POSIX system,
// the ANSI code page's on Windows.
ConsoleEncoding encoding_detect_names();
