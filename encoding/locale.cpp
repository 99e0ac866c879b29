/*
 * Reduces the platform's answers about the console and the names to two kinds: UTF-8 when it says
 * so, passthrough for anything else.
 */
#include "encoding/locale.h"

#include "platform/console.h"

ConsoleEncoding encoding_detect() {
  return locale_encoding_console() == LocaleEncoding::utf8 ? ConsoleEncoding::utf8
                                                           : ConsoleEncoding::passthrough;
}

ConsoleEncoding encoding_detect_names() {
  return locale_encoding_names() == LocaleEncoding::utf8 ? ConsoleEncoding::utf8
                                                         : ConsoleEncoding::passthrough;
}
