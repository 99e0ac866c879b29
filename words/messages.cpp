#include "words/messages.h"

#include <cerrno>
#include <clocale>
#include <cstdarg>

#include "platform/console.h"
#include "platform/process.h"

// The macros of messages.h name libintl's own functions. On Windows
// libintl.h makes setlocale a macro of its own (which tells libintl the
// locale), so it is not named through std:: below.
#undef ngettext
#include <libintl.h>

namespace {

constexpr const char* kDomain = "bookcat";

int g_output_error = 0;  // of the first write to standard output that failed

}  // namespace

const char* messages_translate(const char* text) {
  return gettext(text);
}

const char* messages_translate_count(const char* one, const char* many, unsigned long count) {
  return ngettext(one, many, count);
}

void messages_open() {
  // All or nothing in glibc: when one category's locale is missing, the
  // two that matter here are still taken on their own.
  if (!setlocale(LC_ALL, "")) {
    setlocale(LC_CTYPE, "");
    setlocale(LC_MESSAGES, "");
  }
  setlocale(LC_NUMERIC, "C");
  bindtextdomain(kDomain, process_catalogue_folder().c_str());
  // The translations come in UTF-8, as the rest of a message (column names,
  // a file's text) is made, and so do the C library's own (strerror), which
  // share the messages; the whole is converted once where it is printed.
  bind_textdomain_codeset(kDomain, "UTF-8");
  bind_textdomain_codeset("libc", "UTF-8");
  textdomain(kDomain);
  locale_text_open();
}

std::string messages_shown(std::string_view utf8) {
  return locale_text_shown(utf8);
}

std::string messages_from_locale(std::string_view bytes) {
  return locale_text_from_names(bytes);
}

void messages_print(std::FILE* stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = messages_shown(text_vformat(format, arguments));
  va_end(arguments);
  // On a Windows console written as its characters (platform/console.h),
  // which the bytes the C library writes are not always shown as.
  if (!console_io_print(stream, text) && stream == stdout && g_output_error == 0)
    g_output_error = errno != 0 ? errno : EIO;
}

int messages_output_error() {
  return g_output_error;
}
