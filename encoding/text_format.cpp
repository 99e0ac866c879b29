#include "encoding/text_format.h"

#include <cstdio>

// On Windows libintl's printf takes the numbered arguments of a translated
// format, which the C runtime's does not: <libintl.h> makes vsnprintf its
// own, so it is not named through std:: below.
#if defined(_WIN32)
#include <libintl.h>
#endif

std::string text_vformat(const char* format, std::va_list arguments) {
  char first[512];
  va_list again;
  va_copy(again, arguments);
  int length = vsnprintf(first, sizeof first, format, arguments);
  std::string text;
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof first) {
    text.assign(first, static_cast<std::size_t>(length));
  } else if (length >= 0) {
    text.resize(static_cast<std::size_t>(length) + 1);
    vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

std::string text_format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = text_vformat(format, arguments);
  va_end(arguments);
  return text;
}
