#include "platform/locale_encoding.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <langinfo.h>
#include <strings.h>

namespace {

bool name_ends_with(const char* name, const char* suffix) {
  std::size_t length = std::strlen(name);
  std::size_t n = std::strlen(suffix);
  return length >= n && strcasecmp(name + length - n, suffix) == 0;
}

// The encoding a locale's name or codeset says.
LocaleEncoding encoding_named(const char* name) {
  if (name_ends_with(name, "UTF-8") || name_ends_with(name, "utf8")) return LocaleEncoding::utf8;
  for (const char* relative : {"GBK", "GB18030", "GB2312", "CP936"})
    if (name_ends_with(name, relative)) return LocaleEncoding::gbk;
  return LocaleEncoding::other;
}

}  // namespace

LocaleEncoding locale_encoding_console() {
  if (std::setlocale(LC_CTYPE, "")) {
    const char* codeset = nl_langinfo(CODESET);
    if (std::strcmp(codeset, "UTF-8") == 0) return LocaleEncoding::utf8;
    return encoding_named(codeset) == LocaleEncoding::gbk ? LocaleEncoding::gbk
                                                          : LocaleEncoding::other;
  }
  // The locale named is not installed, and the C locale claims ASCII; the
  // terminal still most likely speaks what the name says.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* name = std::getenv(variable);
    if (name && *name) return encoding_named(name);
  }
  return LocaleEncoding::other;
}

LocaleEncoding locale_encoding_names() {
  return locale_encoding_console();
}
