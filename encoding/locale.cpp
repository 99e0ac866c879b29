#include "encoding/locale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <langinfo.h>
#include <strings.h>

namespace {

bool name_says_utf8(const char* name) {
  std::size_t length = std::strlen(name);
  auto ends_with = [&](const char* suffix) {
    std::size_t n = std::strlen(suffix);
    return length >= n && strcasecmp(name + length - n, suffix) == 0;
  };
  return ends_with("UTF-8") || ends_with("utf8");
}

}  // namespace

ConsoleEncoding encoding_detect() {
  if (std::setlocale(LC_CTYPE, "")) {
    const char* codeset = nl_langinfo(CODESET);
    return std::strcmp(codeset, "UTF-8") == 0 ? ConsoleEncoding::utf8
                                              : ConsoleEncoding::passthrough;
  }
  // The locale named is not installed, and the C locale claims ASCII; the
  // terminal still most likely speaks what the name says.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* name = std::getenv(variable);
    if (name && *name)
      return name_says_utf8(name) ? ConsoleEncoding::utf8 : ConsoleEncoding::passthrough;
  }
  return ConsoleEncoding::passthrough;
}
