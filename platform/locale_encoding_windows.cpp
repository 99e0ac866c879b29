#include "platform/locale_encoding.h"

#include <windows.h>

#include "platform/windows_system.h"

LocaleEncoding locale_encoding_console() {
  const UINT page = windows_text_page();
  if (page == CP_UTF8) return LocaleEncoding::utf8;
  if (page == 936 || page == 54936 || page == 20936) return LocaleEncoding::gbk;
  return LocaleEncoding::other;
}
