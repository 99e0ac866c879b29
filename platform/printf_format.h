// The compiler's check of printf-style formats, for the program's own
// functions that format as printf does. The archetype is the printf the
// program links: glibc's on Linux; on Windows MinGW's own, which is C99's
// (%zu, %lld) and not msvcrt's, that GCC's "printf" would check against
// there.
#pragma once

#if defined(__MINGW32__)
#define PRINTF_FORMAT(format_index, first_index) \
  __attribute__((format(gnu_printf, format_index, first_index)))
#else
#define PRINTF_FORMAT(format_index, first_index) \
  __attribute__((format(printf, format_index, first_index)))
#endif
