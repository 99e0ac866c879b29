#include "platform/terminal_device.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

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
