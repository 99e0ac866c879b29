#include "platform/console.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include "encoding/text_rules.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"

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

long console_io_read(int fd, void* bytes, std::size_t room) {
  return descriptor_read(fd, bytes, room);
}

int console_io_write(int fd, const void* bytes, std::size_t size) {
  return descriptor_write_all(fd, bytes, size);
}

std::string_view console_io_line_end() {
  return "\n";
}

void console_io_lines_make(std::string*, std::size_t) {
  // Text lines end LF as they are.
}

int console_io_write_lines(int fd, const void* bytes, std::size_t size) {
  return descriptor_write_all(fd, bytes, size);
}

int console_io_write_utf8(int fd, const void* bytes, std::size_t size) {
  return descriptor_write_all(fd, bytes, size);
}

void console_io_forget(int) {
  // Nothing is read ahead.
}

namespace {

struct termios saved_termios;
struct termios quiet_termios;
volatile sig_atomic_t saved_fd = -1;  // the terminal both belong to

// Sets the saved terminal to `settings`. From the background (stopped with
// Ctrl-Z, then bg) tcsetattr would stop the program with SIGTTOU instead;
// blocked, it goes through.
int set_terminal(const struct termios* settings) {
  SignalsHeld before;
  signal_actions_hold(SIGTTOU, &before);
  int ok = tcsetattr(saved_fd, TCSANOW, settings) == 0;
  signal_actions_release(before);
  return ok;
}

}  // namespace

int terminal_device_is_terminal(int fd) {
  return isatty(fd) ? 1 : 0;
}

int terminal_device_echo_save(int fd) {
  if (!isatty(fd) || tcgetattr(fd, &saved_termios) != 0) return 0;
  saved_fd = fd;
  quiet_termios = saved_termios;
  quiet_termios.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
  return 1;
}

int terminal_device_echo_hide() {
  return tcsetattr(saved_fd, TCSANOW, &quiet_termios) == 0 ? 1 : 0;
}

int terminal_device_echo_show() {
  return set_terminal(&saved_termios);
}

int terminal_device_open(int* fd) {
  int opened = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) return 0;
  *fd = opened;
  return 1;
}

void terminal_device_close(int fd) {
  close(fd);
}

int terminal_device_clear(int) {
  errno = ENOTSUP;
  return 0;
}

namespace {

const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);

// Between the program's UTF-8 and the locale's encoding; both not open when
// the locale's encoding is UTF-8 or the C locale's ASCII, whose bytes pass as
// they are.
iconv_t g_to_locale = kNotOpen;
iconv_t g_from_locale = kNotOpen;

// The bytes converted by `conversion`; a piece it cannot convert is handed
// to `fallback`, which appends what stands for it and says how many bytes
// it stood for.
template <typename Fallback>
std::string converted(iconv_t conversion, std::string_view text, Fallback fallback) {
  std::string out;
  out.resize(text.size() * 2 + 16);
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  iconv(conversion, nullptr, nullptr, nullptr, nullptr);
  while (in_left > 0) {
    if (iconv(conversion, &in, &in_left, &to, &to_left) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      std::size_t written = out.size() - to_left;
      out.resize(out.size() * 2);
      to = out.data() + written;
      to_left = out.size() - written;
      continue;
    }
    // A byte sequence that is no character, or one the other side lacks.
    std::string stand_in;
    std::size_t skipped = fallback(std::string_view(in, in_left), &stand_in);
    std::size_t written = out.size() - to_left;
    out.resize(written);
    out.append(stand_in);
    out.resize(out.size() + in_left * 2 + 16);
    to = out.data() + written + stand_in.size();
    to_left = out.size() - written - stand_in.size();
    in += skipped;
    in_left -= skipped;
  }
  iconv(conversion, nullptr, nullptr, &to, &to_left);
  out.resize(out.size() - to_left);
  return out;
}

}  // namespace

void locale_text_open() {
  const char* codeset = nl_langinfo(CODESET);
  if (std::strcmp(codeset, "UTF-8") != 0 && std::strcmp(codeset, "ANSI_X3.4-1968") != 0) {
    g_to_locale = iconv_open(codeset, "UTF-8");
    g_from_locale = iconv_open("UTF-8", codeset);
    if (g_to_locale == kNotOpen || g_from_locale == kNotOpen) {
      // No way to convert: bytes pass as they are, as in the C locale.
      if (g_to_locale != kNotOpen) iconv_close(g_to_locale);
      if (g_from_locale != kNotOpen) iconv_close(g_from_locale);
      g_to_locale = g_from_locale = kNotOpen;
    }
  }
}

std::string locale_text_shown(std::string_view utf8) {
  if (g_to_locale == kNotOpen) return std::string(utf8);
  return converted(g_to_locale, utf8, [](std::string_view rest, std::string* stand_in) {
    // One UTF-8 character, by its first byte, or one byte that starts none.
    const std::size_t length = utf8_lead_length(static_cast<unsigned char>(rest[0]));
    std::size_t skipped = 1;
    while (skipped < length && skipped < rest.size() &&
           utf8_continuation(static_cast<unsigned char>(rest[skipped])))
      ++skipped;
    stand_in->assign("?");
    return skipped;
  });
}

std::string locale_text_from_names(std::string_view bytes) {
  if (g_from_locale == kNotOpen) return std::string(bytes);
  return converted(g_from_locale, bytes, [](std::string_view rest, std::string* stand_in) {
    stand_in->clear();
    text_escape_append(stand_in, static_cast<unsigned char>(rest[0]));
    return std::size_t{1};
  });
}

struct IconvDecoder {
  iconv_t conversion;
};

namespace {

// Doubles the room of `out`, keeping what is written and where writing goes on.
void grow(std::string* out, char** to, std::size_t* to_left) {
  std::size_t written = out->size() - *to_left;
  out->resize(out->size() * 2);
  *to = out->data() + written;
  *to_left = out->size() - written;
}

}  // namespace

int iconv_decoder_present() {
  return 1;
}

int iconv_decoder_open(IconvDecoder** decoder, const char* name) {
  *decoder = nullptr;
  iconv_t conversion = iconv_open("UTF-8", name);
  if (conversion == kNotOpen) return 0;
  *decoder = new IconvDecoder{conversion};
  return 1;
}

int iconv_decoder_feed(IconvDecoder* decoder, const char* bytes, std::size_t size, bool final,
                       std::string* waiting, std::string* out) {
  // Every encoding meant here takes at most twice as many bytes in UTF-8;
  // should one take more, the room grows.
  out->resize(2 * size + 64);
  char* in = const_cast<char*>(bytes);
  std::size_t in_left = size;
  char* to = out->data();
  std::size_t to_left = out->size();
  int converted = 1;
  for (;;) {
    if (iconv(decoder->conversion, &in, &in_left, &to, &to_left) != static_cast<std::size_t>(-1)) {
      // A conversion with a state of its own ends it.
      while (final &&
             iconv(decoder->conversion, nullptr, nullptr, &to, &to_left) ==
                 static_cast<std::size_t>(-1) &&
             errno == E2BIG)
        grow(out, &to, &to_left);
      break;
    }
    if (errno == E2BIG) {
      grow(out, &to, &to_left);
    } else {
      if (errno == EINVAL && !final)
        waiting->assign(in, in_left);
      else
        converted = 0;
      break;
    }
  }
  out->resize(out->size() - to_left);
  return converted;
}

void iconv_decoder_release(IconvDecoder* decoder) {
  if (!decoder) return;
  iconv_close(decoder->conversion);
  delete decoder;
}
