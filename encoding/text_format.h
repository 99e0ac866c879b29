// The one formatter of the program's texts: printf into a string, for the
// console's screen and the companions' messages alike, and the compiler's
// check of the program's own printf-like functions. On Linux glibc's
// printf; on Windows libintl's, which takes the numbered arguments (%1$s)
// a translation may put in another order, and otherwise MinGW's own, C99's
// (%zu, %lld).
#pragma once

#include <cstdarg>
#include <string>

// The compiler's check of printf-style formats. The archetype is the printf
// the program links: glibc's on Linux; on Windows MinGW's own, which is
// C99's and not msvcrt's, that GCC's "printf" would check against there.
#if defined(__MINGW32__)
#define PRINTF_FORMAT(format_index, first_index) \
  __attribute__((format(gnu_printf, format_index, first_index)))
#else
#define PRINTF_FORMAT(format_index, first_index) \
  __attribute__((format(printf, format_index, first_index)))
#endif

// The text printf makes of `format` and its arguments, however long: a
// first try in room on the stack, then once more in room of the size it
// asked for. "" when the format cannot be made.
std::string text_format(const char* format, ...) PRINTF_FORMAT(1, 2);
std::string text_vformat(const char* format, std::va_list arguments) PRINTF_FORMAT(1, 0);
