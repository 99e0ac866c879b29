/*
 * Asks the platform about the console and about names separately, and folds each answer into two
 * kinds, everything but UTF-8 becoming passthrough.
 */
#include "encoding/system_encoding.h"

#include "platform/console.h"

ConsoleEncoding system_encoding_console() {
  return locale_encoding_console() == LocaleEncoding::utf8 ? ConsoleEncoding::utf8
                                                           : ConsoleEncoding::passthrough;
}

ConsoleEncoding system_encoding_names() {
  return locale_encoding_names() == LocaleEncoding::utf8 ? ConsoleEncoding::utf8
                                                         : ConsoleEncoding::passthrough;
}
