#include "console/terminal.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <term.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct termios saved_termios;
volatile sig_atomic_t echo_is_off = 0;
volatile sig_atomic_t echo_fd = STDIN_FILENO;  // the terminal whose echo is off
struct sigaction saved_actions[3];

void restore_termios() {
  if (echo_is_off) {
    tcsetattr(echo_fd, TCSANOW, &saved_termios);
    echo_is_off = 0;
  }
}

// Puts the terminal back as it was, then lets the signal end the program as
// it would have without us.
void restore_and_reraise(int signal_number) {
  restore_termios();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

std::string find_clear_sequence() {
  if (!terminal_is_tty(STDOUT_FILENO)) return "";
  const char* term = std::getenv("TERM");
  if (term && std::strcmp(term, "dumb") == 0) return "";
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) == 0) {
    char clear_name[] = "clear";
    char e3_name[] = "E3";
    const char* clear = tigetstr(clear_name);
    const char* e3 = tigetstr(e3_name);
    auto usable = [](const char* s) { return s && s != reinterpret_cast<const char*>(-1); };
    if (usable(clear)) {
      std::string sequence = clear;
      if (usable(e3)) sequence += e3;
      return sequence;
    }
  }
  return "\033[H\033[2J\033[3J";
}

}  // namespace

int terminal_is_tty(int fd) {
  return isatty(fd) ? 1 : 0;
}

const std::string& terminal_clear_sequence() {
  static const std::string sequence = find_clear_sequence();
  return sequence;
}

int terminal_echo_off() {
  return terminal_echo_off_fd(STDIN_FILENO);
}

int terminal_echo_off_fd(int fd) {
  if (!terminal_is_tty(fd) || tcgetattr(fd, &saved_termios) != 0) return 0;
  echo_fd = fd;
  static bool exit_hook = false;
  if (!exit_hook) {
    std::atexit(restore_termios);
    exit_hook = true;
  }
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = restore_and_reraise;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) {
    sigaction(kRestoringSignals[i], &action, &saved_actions[i]);
    // A signal the program was started to ignore stays ignored.
    if (saved_actions[i].sa_handler == SIG_IGN)
      sigaction(kRestoringSignals[i], &saved_actions[i], nullptr);
  }

  struct termios quiet = saved_termios;
  quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
  echo_is_off = 1;
  if (tcsetattr(fd, TCSANOW, &quiet) != 0) {
    terminal_echo_restore();
    return 0;
  }
  return 1;
}

void terminal_echo_restore() {
  restore_termios();
  for (int i = 0; i < 3; ++i) sigaction(kRestoringSignals[i], &saved_actions[i], nullptr);
}
