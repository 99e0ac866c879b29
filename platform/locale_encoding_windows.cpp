/*
 * Both queries share one mapping from code page to encoding and differ only in the page they pass.
 */
#include "platform/locale_encoding.h"

#include <windows.h>

#include "platform/windows_system.h"

namespace {

LocaleEncoding encoding_of_page(UINT page) {
  if (page == CP_UTF8) return LocaleEncoding::utf8;
  if (page == 936 || page == 54936 || page == 20936) return LocaleEncoding::gbk;
  // Page 1252, say, matches neither test and ends here.
  return LocaleEncoding::other;
}

}  // namespace

LocaleEncoding locale_encoding_console() {
  return encoding_of_page(windows_text_page());
}

LocaleEncoding locale_encoding_names() {
  return encoding_of_page(GetACP());
}
