// Which encoding the console speaks, as the locale of the environment names
// it. A UTF-8 console gets the catalogue's text converted both ways; any other
// (GBK, C, POSIX) gets the catalogue's bytes as they are.
#pragma once

enum class ConsoleEncoding { passthrough, utf8 };

// Reads the console's encoding from the locale, as set by the environment.
// When the locale named there is not installed, its name decides.
ConsoleEncoding encoding_detect();
