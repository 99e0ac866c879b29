#include "platform/console.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include "platform/files.h"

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
  sigset_t ttou;
  sigset_t mask;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &mask);
  int ok = tcsetattr(saved_fd, TCSANOW, settings) == 0;
  sigprocmask(SIG_SETMASK, &mask, nullptr);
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
