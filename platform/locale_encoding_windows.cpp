#include "platform/locale_encoding.h"

#include <windows.h>

LocaleEncoding locale_encoding_console() {
  // A console speaks its output code page; redirected output is a file,
  // in the ANSI code page.
  DWORD mode = 0;
  UINT page =
      GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ? GetConsoleOutputCP() : GetACP();
  if (page == CP_UTF8) return LocaleEncoding::utf8;
  if (page == 936 || page == 54936 || page == 20936) return LocaleEncoding::gbk;
  return LocaleEncoding::other;
}
