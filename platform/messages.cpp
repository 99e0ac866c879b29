#include "platform/messages.h"

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <new>

#include "platform/console.h"
#include "platform/messages_system.h"
#include "platform/process.h"

// The macros of messages.h name libintl's own functions. On Windows
// libintl.h makes setlocale and vsnprintf macros of its own, so they are
// not named through std:: below.
#undef ngettext
#include <libintl.h>

namespace {

constexpr const char* kDomain = "bookcat";

int g_output_error = 0;  // of the first write to standard output that failed
std::string formatted(const char* format, std::va_list arguments) {
  va_list again;
  va_copy(again, arguments);
  char small[256];
  int length = vsnprintf(small, sizeof small, format, arguments);
  std::string text;
  if (length < 0) {
    va_end(again);
    return text;
  }
  if (static_cast<std::size_t>(length) < sizeof small) {
    text.assign(small, static_cast<std::size_t>(length));
  } else {
    text.resize(static_cast<std::size_t>(length) + 1);
    vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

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
  messages_system_open_conversions();
}

std::string messages_format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = formatted(format, arguments);
  va_end(arguments);
  return text;
}

std::string messages_vformat(const char* format, std::va_list arguments) {
  return formatted(format, arguments);
}

std::string messages_shown(std::string_view utf8) {
  return messages_system_to_locale(utf8);
}

std::string messages_from_locale(std::string_view bytes) {
  return messages_system_from_locale(bytes);
}

void messages_print(std::FILE* stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = messages_shown(formatted(format, arguments));
  va_end(arguments);
  // Standard output and error as the console's text (platform/console.h):
  // on a Windows console written as its characters, which the bytes the C
  // library writes are not always shown as. What the stream holds goes first.
  const int fd = stream == stdout ? kStandardOutput : stream == stderr ? kStandardError : -1;
  if (fd < 0) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  std::fflush(stream);
  if (!console_io_write(fd, text.data(), text.size()) && fd == kStandardOutput &&
      g_output_error == 0)
    g_output_error = errno != 0 ? errno : EIO;
}

int messages_output_error() {
  return g_output_error;
}
